/*
 * Mirrors one query group as a vertical stack of widgets, calling itself for nested groups.
 * refresh() pairs the group's nodes with the entries already held, has makeEntry() build what is
 * new and discard() drop what is left over, then lays all rows out again. Clicks do not touch the
 * rows here: they go to the session's AdvancedSearch with the node's identifier, and the stack
 * changes at the next refresh().
 */
#include "GroupRowsView.h"

#include "GroupHeaderRow.h"
#include "RuleRow.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/CatalogueSession.h"

#include "Branwick/MediaQuery.h"

#include <QVBoxLayout>

#include <algorithm>

namespace Trovella {

GroupRowsView::GroupRowsView(CatalogueSession& session, int depth, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_depth(depth)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
}

// Fills either rule, or header and rows together, never a mix; refresh() and the two collecting
// methods tell the cases apart by which pointer is set. The nested view starts empty and gets its
// rows from refresh().
GroupRowsView::Entry GroupRowsView::makeEntry(const Branwick::QueryNode& node)
{
    AdvancedSearch& search = m_session.advancedSearch();
    Entry entry;
    entry.id = node.id();
    // The lambdas capture this copy, since the node itself may be gone by the time a button is
    // clicked.
    const QUuid id = entry.id;
    if (node.rule()) {
        entry.rule = new RuleRow(m_session, id, this);
        connect(entry.rule, &RuleRow::removeRequested, &search, [&search, id] { search.removeNode(id); });
        connect(entry.rule, &RuleRow::addRequested, &search,
            [&search, id](bool option) { search.addAfterRule(id, option); });
        return entry;
    }
    entry.header = new GroupHeaderRow(this);
    connect(entry.header, &GroupHeaderRow::matchAllChosen, &search,
        [&search, id](bool matchAll) { search.setGroupMatchAll(id, matchAll); });
    connect(entry.header, &GroupHeaderRow::removeRequested, &search, [&search, id] { search.removeNode(id); });
    connect(entry.header, &GroupHeaderRow::addRequested, &search,
        [&search, id](bool option) { search.addInGroup(id, option); });
    entry.rows = new GroupRowsView(m_session, m_depth + 1, this);
    return entry;
}

void GroupRowsView::discard(QWidget* widget)
{
    if (!widget)
        return;
    // The click that removed the node may still be on its way out of this widget.
    widget->hide();
    // Without a parent the row is no longer a child of this view while its deletion waits for the
    // event loop.
    widget->setParent(nullptr);
    widget->deleteLater();
}

void GroupRowsView::refresh(const Branwick::QueryGroup& group, bool isSingleSeededState)
{
    std::vector<Entry> entries;
    entries.reserve(group.nodes.size());
    for (const Branwick::QueryNode& node : group.nodes) {
        const bool isRule = node.rule() != nullptr;
        // The kind must match as well as the identifier, as a kept rule entry has no header or
        // rows to show a group with.
        const auto kept = std::find_if(m_entries.begin(), m_entries.end(),
            [&](const Entry& e) { return e.id == node.id() && (e.rule != nullptr) == isRule; });
        if (kept != m_entries.end()) {
            entries.push_back(*kept);
            // Taking the match out leaves m_entries holding just the entries whose nodes are gone.
            m_entries.erase(kept);
        } else {
            entries.push_back(makeEntry(node));
        }
    }
    for (const Entry& gone : m_entries) {
        discard(gone.rule);
        discard(gone.header);
        discard(gone.rows);
    }
    m_entries = std::move(entries);

    // Deleting a layout item leaves its widget alive, so kept rows can be added again in the new
    // order.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    // One entry was pushed per node, so the same index serves both lists.
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        const Entry& entry = m_entries[index];
        const Branwick::QueryNode& node = group.nodes[index];
        if (entry.rule) {
            m_layout->addWidget(entry.rule);
            entry.rule->refresh(!isSingleSeededState, m_depth * indentPerLevel);
            entry.rule->show();
        } else {
            m_layout->addWidget(entry.header);
            m_layout->addWidget(entry.rows);
            // At depth 0 a nested header is indented by 24, the same as the rules below it, which
            // sit in a view of depth 1.
            entry.header->refresh(node.group()->matchAll, (m_depth + 1) * indentPerLevel);
            entry.rows->refresh(*node.group(), isSingleSeededState);
            entry.header->show();
            // An empty group (possible in a stored query) takes no room.
            entry.rows->setVisible(!node.group()->nodes.empty());
        }
    }
}

std::vector<RuleRow*> GroupRowsView::ruleRows() const
{
    std::vector<RuleRow*> rows;
    for (const Entry& entry : m_entries) {
        if (entry.rule) {
            rows.push_back(entry.rule);
        } else {
            const std::vector<RuleRow*> nested = entry.rows->ruleRows();
            rows.insert(rows.end(), nested.begin(), nested.end());
        }
    }
    return rows;
}

std::vector<GroupHeaderRow*> GroupRowsView::headerRows() const
{
    std::vector<GroupHeaderRow*> headers;
    for (const Entry& entry : m_entries) {
        if (entry.header) {
            headers.push_back(entry.header);
            const std::vector<GroupHeaderRow*> nested = entry.rows->headerRows();
            headers.insert(headers.end(), nested.begin(), nested.end());
        }
    }
    return headers;
}

} // namespace Trovella
