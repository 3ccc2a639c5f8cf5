#pragma once

// One rule of the advanced search bar: the field menu, the operator menu, the value editor that
// the field's value kind and the operator call for, and the remove and add buttons. The row keeps
// no rule of its own: it reads its rule from the session by identifier at every refresh (a new
// rule once the rule is gone) and writes every change straight back. Controls survive refreshes
// while the editor's form stays the same, so a field being typed into keeps its draft; a change
// of field or operator that calls for another form replaces the editor.
//
// Thread affinity: GUI thread only. Owned by its group's rows view; the session outlives it.

#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QMenu;
class QPushButton;

// Kept out of this header: moc cannot read the standard library headers they bring in.
namespace Branwick {
struct QueryRule;
enum class QueryOperator;
enum class RuleValueKind;
} // namespace Branwick

namespace Trovella {

class AdvancedSearch;
class CatalogueSession;
class RuleActionButton;

class RuleRow : public QWidget {
    Q_OBJECT
public:
    // How long a committed completion waits before it is copied into the rule.
    static constexpr int suggestionDelayMilliseconds = 250;

    RuleRow(CatalogueSession& session, const QUuid& ruleID, QWidget* parent = nullptr);
    ~RuleRow() override;

    const QUuid& ruleID() const { return m_ruleID; }
    // Shows the rule as the session holds it now, indented on the leading side.
    void refresh(bool isRemovable, int indent);

    QPushButton* fieldButton() const { return m_fieldButton; }
    // The field menu as it would open now.
    QMenu* fieldMenu();
    QComboBox* operatorMenu() const { return m_operators; }
    // The value editor; null when the rule takes no value.
    QWidget* valueEditor() const { return m_editor; }
    RuleActionButton* removeButton() const { return m_remove; }
    RuleActionButton* addButton() const { return m_add; }
    // The last text the completing field committed, waiting to be copied into the rule.
    const std::optional<QString>& pendingSuggestedValue() const { return m_pendingSuggestedValue; }

Q_SIGNALS:
    void removeRequested();
    void addRequested(bool optionHeld);

private:
    enum class Form { none, single, between, period };
    struct EditorShape {
        Branwick::RuleValueKind kind {};
        Form form = Form::none;
        bool suggesting = false;
        bool operator==(const EditorShape&) const = default;
    };

    void rebuildFieldMenu();
    void buildEditor(const EditorShape& shape);
    // Applies change to the rule as the session holds it and writes it back.
    void write(const std::function<void(Branwick::QueryRule&)>& change);
    void buildTextEditor(bool suggesting);
    void buildNumberEditor(bool between);
    void buildFileSizeEditor(bool between);
    void buildDateEditor(bool between);
    void buildPeriodEditor();
    void buildChoiceEditor(Branwick::RuleValueKind kind, bool between);
    void copyPendingSuggestionLater();
    QWidget* andLabel(bool caption);

    CatalogueSession& m_session;
    AdvancedSearch& m_search;
    const QUuid m_ruleID;
    QHBoxLayout* m_layout;
    QPushButton* m_fieldButton;
    QMenu* m_fieldMenu;
    QComboBox* m_operators;
    std::vector<Branwick::QueryOperator> m_offeredOperators;
    RuleActionButton* m_remove;
    RuleActionButton* m_add;
    QWidget* m_editor = nullptr;
    std::optional<EditorShape> m_shape;
    // Brings the editor's controls in line with the rule.
    std::function<void(const Branwick::QueryRule&)> m_showInEditor;
    // Completions for a text rule, worked out at each refresh.
    QStringList m_suggestions;
    std::optional<QString> m_pendingSuggestedValue;
    QTimer m_pendingCopy;
};

} // namespace Trovella
