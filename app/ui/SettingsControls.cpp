/*
 * Builds the widgets of the settings tabs. In the segmented control each button's id in the group
 * is its title's position, which ties index, button and signal together; a click updates m_current
 * and emits chosen, while setCurrentIndex changes the state silently.
 */
#include "SettingsControls.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace Trovella {

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int index = 0; index < titles.size(); ++index) {
        auto* button = new QToolButton(this);
        button->setText(titles[index]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_group->addButton(button, index);
        row->addWidget(button);
    }
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
        // The group also reports a click on the segment already checked. At the start m_current is
        // -1, so the first click is announced.
        if (index == m_current)
            return;
        m_current = index;
        Q_EMIT chosen(index);
    });
}

int SegmentedControl::currentIndex() const
{
    return m_current;
}

void SegmentedControl::setCurrentIndex(int index)
{
    m_current = index;
    // setChecked does not raise idClicked, which is what keeps this change unannounced.
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}

int SegmentedControl::count() const
{
    return int(m_group->buttons().size());
}

// Null when no segment has this index.
QWidget* SegmentedControl::segment(int index) const
{
    return m_group->button(index);
}

QLabel* settingsCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    // Relative to the label's own font: 10 points become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

// The caller must pass a valid address for layout; the box owns the layout returned there.
QGroupBox* settingsSection(const QString& title, QWidget* parent, QVBoxLayout** layout)
{
    auto* box = new QGroupBox(title, parent);
    *layout = new QVBoxLayout(box);
    return box;
}

} // namespace Trovella
