/*
 * Shows a titled list of label and value rows, and keeps its widgets from one content to the next.
 * setContent compares the new rows with the last ones, drops surplus lines from the end, gives the
 * remaining lines their new texts and appends what is missing. The grid itself holds the widgets:
 * m_lines counts its filled rows, and the accessors reach a label in column 0 or a value in column
 * 1 by line number. Labels shorten themselves to the width the grid gives them, while values wrap.
 */
#include "InfoSection.h"

#include "BranwickUI/WrappedTextLabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace Trovella {

namespace {
QFont captionFont(QFont font, QFont::Weight weight)
{
    // Scales the size in points, so a 13 point base gives 11.05; the base font must be one sized
    // in points.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(weight);
    return font;
}

// Past this a row's label gives way to its value, shortened in the middle with the whole label as
// its tooltip: long metadata keys would otherwise push the values out of a narrow sidebar.
constexpr int labelRoom = 120;
} // namespace

// A row's label on one line: whole where it fits in labelRoom, else shortened.
class InfoRowLabel : public QWidget {
public:
    explicit InfoRowLabel(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    const QString& text() const { return m_text; }
    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        // The size hints depend on the text, so the layout must measure again. The tip is renewed
        // here too, since a text of the same width brings no resize.
        updateGeometry();
        updateTip();
        update();
    }
    QString shownText() const { return fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()); }
    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(m_text) + 1, fontMetrics().height());
    }
    QSize minimumSizeHint() const override
    {
        // A text 200 pixels wide asks for 201 and may shrink to 120; one of 60 asks for 61 and
        // never gets less from the layout.
        return QSize(std::min(sizeHint().width(), labelRoom), fontMetrics().height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, shownText());
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        updateTip();
    }

private:
    void updateTip() { setToolTip(shownText() == m_text ? QString() : m_text); }

    QString m_text;
};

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
    // Must name the same weights as the title, label and value get below, or InfoPane::loadFonts
    // measures fonts that no row uses.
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
            rowLabel(line)->setText(row.label + u':');
            valueLabel(line)->setText(row.value);
            continue;
        }
        auto* label = new InfoRowLabel;
        label->setText(row.label + u':');
        label->setFont(captionFont(font(), QFont::Medium));
        label->setForegroundRole(QPalette::PlaceholderText);
        // The value takes what the label leaves, however narrow, and wraps to show all of itself.
        auto* value = new BranwickUI::WrappedTextLabel(row.value);
        value->setFont(captionFont(font(), QFont::Normal));
        // This replaces the label's whole policy, so height for width has to be switched on again
        // for wrapped lines to get their height.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        value->setSizePolicy(policy);
        m_grid->addWidget(label, line, 0, Qt::AlignLeft | Qt::AlignTop);
        m_grid->addWidget(value, line, 1, Qt::AlignTop);
        ++m_lines;
    }
}

int InfoSection::lineCount() const
{
    return m_lines;
}

InfoRowLabel* InfoSection::rowLabel(int line) const
{
    // The cast holds because setContent puts only this type in column 0; line must be below
    // m_lines, as an empty cell has no item.
    return static_cast<InfoRowLabel*>(m_grid->itemAtPosition(line, 0)->widget());
}

BranwickUI::WrappedTextLabel* InfoSection::valueLabel(int line) const
{
    return static_cast<BranwickUI::WrappedTextLabel*>(m_grid->itemAtPosition(line, 1)->widget());
}

QString InfoSection::shownLabel(int line) const
{
    return rowLabel(line)->shownText();
}

QString InfoSection::labelTip(int line) const
{
    return rowLabel(line)->toolTip();
}

QStringList InfoSection::shownTexts() const
{
    QStringList texts { m_title->text() };
    for (int line = 0; line < m_lines; ++line)
        texts << rowLabel(line)->text() << valueLabel(line)->text();
    return texts;
}

} // namespace Trovella
