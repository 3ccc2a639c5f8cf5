#pragma once

// The annotations panel of the info sidebar: the labels, rating, six text annotations, event date
// and keyword, people and category lists of a set of items (one item, or the selection), and the
// user's annotation templates. Every control calls a session edit; the section keeps only view
// state (the star under the pointer, the edited field, the open popover and sheet) and the
// application-wide preference "annotationTemplates".
//
// Shown values are derived from the session whenever what they read changes (once per turn of the
// event loop): a value shows when every target has the same one, otherwise its control shows a
// mixed state. For tens of thousands of targets the shared texts and terms are gathered on the
// thread pool and shown when they arrive, a moment after the labels and rating. While the
// catalogue is locked every control is disabled.
//
// Thread affinity: GUI thread only. Owned by its host (the info pane); the session outlives it.

#include "app/model/AnnotationField.h"
#include "app/model/AnnotationTemplate.h"
#include "app/session/ItemRow.h"
#include "app/session/ItemSelection.h"

#include "Branwick/LargeBlock.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QSettings;
class QToolButton;

namespace Trovella {

class AnnotationValueEditor;
class CatalogueSession;
class ClearAnnotationsPopover;
class EventDateEditor;
struct LabelTally;
class TermListSection;
struct SharedAnnotations;

class AnnotationsSection : public QWidget {
    Q_OBJECT

public:
    explicit AnnotationsSection(CatalogueSession& session, QWidget* parent = nullptr);
    ~AnnotationsSection() override;

    // The items shown and edited. Another set ends any editing of a field and starts the term
    // lists afresh. A selection is taken as it is: a select-all of a million items builds no id set.
    void setTargets(ItemSelection targets);
    void setTargets(const ItemIDSet& targets);
    const ItemIDSet& targets() const { return m_targets.ids(); }

    // --- What the section derives (recomputed by refresh) ---
    enum class LabelState { none, some, all };
    LabelState labelState(int label) const { return m_labelStates[std::size_t(label - 1)]; }
    // The targets' common rating (0 unrated), none when they differ or none resolves to an item.
    std::optional<int> sharedRating() const { return m_sharedRating; }
    // The star level shown: the one under the pointer, else the shared rating (0 when mixed).
    int shownStarLevel() const;
    void setHoverRating(std::optional<int> star);
    // The first displayed target's annotations and terms, unless it has none.
    std::optional<AnnotationTemplate> templateSource() const;
    void refresh();

    // --- Templates, in the user's preferences ---
    static std::vector<AnnotationTemplate> savedTemplates(const QSettings* preferences);
    // Stores the template source under the name (trimmed of spaces and tabs), replacing a template
    // of exactly that name, sorted by name. Nothing for an empty name or without a source.
    void saveTemplate(const QString& name, bool fillEmptyOnly);
    void deleteTemplate(const QString& name);

    // --- Controls, for tests and the window tour ---
    QToolButton* labelButton(int label) const { return m_labelButtons[std::size_t(label)]; }
    QToolButton* starButton(int star) const { return m_starButtons[std::size_t(star)]; }
    QLabel* multipleRatingNote() const { return m_multipleRating; }
    AnnotationValueEditor* editor(AnnotationField field) const { return m_editors[std::size_t(field)]; }
    EventDateEditor* eventDateEditor() const { return m_eventDate; }
    TermListSection* termList(TermField field) const { return m_termLists[std::size_t(field)]; }
    std::optional<AnnotationField> editingField() const { return m_editingField; }
    // The annotations menu as it would open now.
    QMenu* makeMenu();
    ClearAnnotationsPopover* showClearPopover();
    // The save-template sheet, shown window-modal.
    QWidget* showSaveTemplateSheet();

private:
    void scheduleRefresh();
    void setEditingField(std::optional<AnnotationField> field);
    void commitField(AnnotationField field, const std::optional<QString>& value);
    void storeTemplates(const std::vector<AnnotationTemplate>& templates);
    int pasteCount() const;
    void showLabels(const LabelTally& tally);
    void showShared(const SharedAnnotations& shared);

    CatalogueSession& m_session;
    ItemSelection m_targets;
    bool m_refreshQueued = false;
    // Counts refreshes: what the pool gathered for an older one is not shown.
    std::uint64_t m_sharedGeneration = 0;
    using IDBuffer = std::vector<ItemID, Branwick::UninitializedAllocator<ItemID>>;
    std::shared_ptr<IDBuffer> m_idBuffer; // the large targets' ids, when no gathering holds it
    std::optional<int> m_hoverRating;
    mutable std::optional<int> m_pasteCount; // values on the clipboard, read when it changes
    std::optional<AnnotationField> m_editingField;
    std::array<LabelState, 9> m_labelStates {};
    std::optional<int> m_sharedRating;

    QToolButton* m_menuButton = nullptr;
    std::array<QToolButton*, 10> m_labelButtons {}; // 0: "No label"
    // What each label's and star's icon was painted from (colours and state): a button is given a
    // new icon only when that changes, as a new icon lays the buttons out again.
    std::array<std::optional<std::array<QRgb, 3>>, 10> m_labelIconKeys {};
    std::array<std::optional<QRgb>, 6> m_starIconColors {};
    std::array<QToolButton*, 6> m_starButtons {}; // 0: "No rating"
    QLabel* m_multipleRating = nullptr;
    std::array<AnnotationValueEditor*, 6> m_editors {};
    EventDateEditor* m_eventDate = nullptr;
    std::array<TermListSection*, 3> m_termLists {};
};

} // namespace Trovella
