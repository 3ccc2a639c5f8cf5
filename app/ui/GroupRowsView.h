#pragma once

// The rows of one group of the advanced search bar, in node order: a rule row for each rule, and
// for each nested group its header row followed by the rows of that group one level deeper.
// Nesting shows only through the indentation of 24 points per level. Rows are kept by node
// identifier across refreshes, so a row being edited stays the same widget; rows of nodes that
// are gone are removed after the event that removed them.
//
// Thread affinity: GUI thread only. Owned by the bar or by the rows view of the enclosing group.

#include <QUuid>
#include <QWidget>

#include <vector>

class QVBoxLayout;

// Kept out of this header: moc cannot read the standard library headers they bring in.
namespace Branwick {
struct QueryGroup;
struct QueryNode;
} // namespace Branwick

namespace Trovella {

class CatalogueSession;
class GroupHeaderRow;
class RuleRow;

class GroupRowsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int indentPerLevel = 24;

    GroupRowsView(CatalogueSession& session, int depth, QWidget* parent = nullptr);

    // Shows the group's nodes. isSingleSeededState (the root holds a single rule) hides every
    // rule's remove button.
    void refresh(const Branwick::QueryGroup& group, bool isSingleSeededState);

    int depth() const { return m_depth; }
    // The rule rows at every depth, in display order.
    std::vector<RuleRow*> ruleRows() const;
    // The header rows of the nested groups at every depth, in display order.
    std::vector<GroupHeaderRow*> headerRows() const;

private:
    struct Entry {
        QUuid id;
        RuleRow* rule = nullptr;
        GroupHeaderRow* header = nullptr;
        GroupRowsView* rows = nullptr;
    };

    Entry makeEntry(const Branwick::QueryNode& node);
    static void discard(QWidget* widget);

    CatalogueSession& m_session;
    const int m_depth;
    QVBoxLayout* m_layout;
    std::vector<Entry> m_entries;
};

} // namespace Trovella
