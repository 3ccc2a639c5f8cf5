#pragma once

// The top line of a nested group in the advanced search bar: "Match all/any of the following:"
// with the group's remove and add buttons.
//
// Thread affinity: GUI thread only. Owned by the rows view of the group that holds the group.

#include <QWidget>

class QComboBox;

namespace Trovella {

class RuleActionButton;

class GroupHeaderRow : public QWidget {
    Q_OBJECT
public:
    explicit GroupHeaderRow(QWidget* parent = nullptr);

    // Shows the group's all/any, indented on the leading side.
    void refresh(bool matchAll, int indent);
    QComboBox* matchMenu() const { return m_match; }
    RuleActionButton* removeButton() const { return m_remove; }
    RuleActionButton* addButton() const { return m_add; }

Q_SIGNALS:
    void matchAllChosen(bool matchAll);
    void removeRequested();
    void addRequested(bool optionHeld);

private:
    QComboBox* m_match;
    RuleActionButton* m_remove;
    RuleActionButton* m_add;
};

// The "all"/"any" pop-up of a group: entry 0 stands for all, entry 1 for any.
QComboBox* makeMatchMenu(QWidget* parent);

} // namespace Trovella
