/*
 * Builds the header row of a rule group and turns its controls into signals. User input leaves
 * only as signals, while refresh writes the group's state back into the row, which keeps no copy
 * of its own.
 */
#include "GroupHeaderRow.h"

#include "RuleActionButton.h"
#include "SecondaryLabel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>

namespace Trovella {

// The order of the entries matters: the row reads and sets the choice by index, 0 for all and 1
// for any, not by the item data.
QComboBox* makeMatchMenu(QWidget* parent)
{
    auto* menu = new QComboBox(parent);
    menu->setAccessibleName(QStringLiteral("Match"));
    menu->addItem(QStringLiteral("all"), true);
    menu->addItem(QStringLiteral("any"), false);
    menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return menu;
}

GroupHeaderRow::GroupHeaderRow(QWidget* parent)
    : QWidget(parent)
{
    m_match = makeMatchMenu(this);
    m_remove = new RuleActionButton(
        QStringLiteral("minus.circle"), QStringLiteral("Remove this group and everything in it"), this);
    m_add = new RuleActionButton(QStringLiteral("plus.circle"),
        QStringLiteral("Add a rule inside this group (Alt-click: a nested group)"), this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(secondaryLabel(QStringLiteral("Match"), this));
    layout->addWidget(m_match);
    layout->addWidget(secondaryLabel(QStringLiteral("of the following:"), this));
    layout->addStretch(1);
    layout->addWidget(m_remove);
    layout->addWidget(m_add);
    // activated fires only on a user's choice, so refresh cannot echo back through here.
    connect(m_match, &QComboBox::activated, this, [this](int index) { Q_EMIT matchAllChosen(index == 0); });
    connect(m_remove, &RuleActionButton::activated, this, [this] { Q_EMIT removeRequested(); });
    connect(m_add, &RuleActionButton::activated, this, &GroupHeaderRow::addRequested);
}

void GroupHeaderRow::refresh(bool matchAll, int indent)
{
    // Replaces the left margin, so repeated calls do not add up.
    layout()->setContentsMargins(indent, 0, 0, 0);
    // Silences currentIndexChanged until return.
    const QSignalBlocker blocker(m_match);
    m_match->setCurrentIndex(matchAll ? 0 : 1);
}

} // namespace Trovella
