#pragma once

// The vocabulary tab of the Catalogue Info window: the values of one field (keywords, people,
// categories or a text annotation) with the number of items carrying each, narrowed by a filter.
// A value is renamed in place (double-click or "Rename…"; Return, a click elsewhere or the field
// losing the focus commit, Escape cancels), and renaming onto a value that exists merges the two
// after a question; a value is deleted from every item after a question. The commands are the
// session's; the editor only keeps the rename in progress. Disabled while the catalogue is locked.
//
// Thread affinity: GUI thread only. Owned by its host; the session and the asker outlive it.

#include "app/model/AnnotationField.h"
#include "app/session/Vocabularies.h"

#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace Trovella {

class Asker;
class CatalogueSession;

class VocabularyEditor : public QWidget {
    Q_OBJECT

public:
    VocabularyEditor(CatalogueSession& session, Asker& asker, QWidget* parent = nullptr);

    VocabularyField field() const;
    // The entries listed: the field's values with their counts, those containing the filter
    // (spaces and tabs trimmed; case ignored) when there is one.
    std::vector<Vocabularies::Entry> rows() const;
    // What the list shows when it has no row, else empty.
    QString emptyText() const;

    // --- The rename in place ---
    // The value being renamed, none when none is.
    const std::optional<QString>& renamingValue() const { return m_editValue; }
    QLineEdit* renameField() const { return m_renameField; }
    void beginEditing(const QString& value);
    void commitEditing();
    void cancelEditing();
    void focusChanged(bool focused);
    // Asks, then deletes the value from every item.
    void confirmDeleteEverywhere(const QString& value, int count);
    int usageCount(const QString& value) const;
    // "1 image", "2 images".
    static QString countPhrase(int count);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool confirmMerge(const QString& old, int oldCount, const QString& existing, int existingCount);
    void rebuildRows();

    CatalogueSession& m_session;
    Asker& m_asker;
    QComboBox* m_fieldPicker = nullptr;
    QLineEdit* m_filter = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_empty = nullptr;
    QLineEdit* m_renameField = nullptr;
    std::optional<QString> m_editValue;
    QString m_draft;
    bool m_hasTakenFocus = false;
    bool m_rebuildQueued = false;
};

} // namespace Trovella
