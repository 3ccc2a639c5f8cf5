#include "InfoSection.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Trovella {

namespace {
QFont captionFont(QFont font, QFont::Weight weight)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(weight);
    return font;
}
} // namespace

InfoSection::InfoSection(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_title = new QLabel(this);
    m_title->setFont(captionFont(font(), QFont::DemiBold));
    m_title->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_title);
    auto* rows = new QWidget(this);
    m_grid = new QGridLayout(rows);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(4);
    m_grid->setColumnStretch(1, 1);
    layout->addWidget(rows);
}

QList<QFont> InfoSection::fonts(const QFont& base)
{
    return { captionFont(base, QFont::DemiBold), captionFont(base, QFont::Medium), captionFont(base, QFont::Normal) };
}

InfoSection::InfoSection(const InfoRows& content, QWidget* parent)
    : InfoSection(parent)
{
    setContent(content);
}

void InfoSection::setContent(const InfoRows& content)
{
    if (content == m_content)
        return;
    m_content = content;
    m_title->setText(content.title.toUpper());
    // The lines shown are given their new texts: a selectable label is costly to make, and an item
    // after another mostly has the same rows.
    const int rows = int(content.rows.size());
    while (m_lines > rows) {
        --m_lines;
        for (int column = 0; column < 2; ++column) {
            QLayoutItem* item = m_grid->itemAtPosition(m_lines, column);
            m_grid->removeItem(item);
            delete item->widget();
            delete item;
        }
    }
    for (int line = 0; line < rows; ++line) {
        const InfoRow& row = content.rows[std::size_t(line)];
        if (line < m_lines) {
            static_cast<QLabel*>(m_grid->itemAtPosition(line, 0)->widget())->setText(row.label + u':');
            static_cast<QLabel*>(m_grid->itemAtPosition(line, 1)->widget())->setText(row.value);
            continue;
        }
        auto* label = new QLabel(row.label + u':');
        label->setFont(captionFont(font(), QFont::Medium));
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        auto* value = new QLabel(row.value);
        value->setFont(captionFont(font(), QFont::Normal));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        value->setTextFormat(Qt::PlainText);
        label->setTextFormat(Qt::PlainText);
        m_grid->addWidget(label, line, 0, Qt::AlignLeft | Qt::AlignTop);
        m_grid->addWidget(value, line, 1, Qt::AlignLeft | Qt::AlignTop);
        ++m_lines;
    }
}

} // namespace Trovella
