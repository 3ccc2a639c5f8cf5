/*
 * Stacks an icon, a bold title and a muted description in one column. The labels themselves hold
 * the texts, so title() and description() read back what is shown, and setDescription is the only
 * way offered here to change a text later.
 */
#include "EmptyStateView.h"

#include "SymbolIcons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Trovella {

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent)
{
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolIcon(symbol).pixmap(32, 32));
    icon->setAlignment(Qt::AlignCenter);
    m_title = new QLabel(title, this);
    QFont font = m_title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    m_description = new QLabel(description, this);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    // This stretch and the equal one at the end share the spare height, which keeps the group
    // vertically centred.
    column->addStretch(1);
    column->addWidget(icon);
    column->addWidget(m_title);
    column->addWidget(m_description);
    column->addStretch(1);
}

QString EmptyStateView::title() const
{
    return m_title->text();
}

QString EmptyStateView::description() const
{
    return m_description->text();
}

void EmptyStateView::setDescription(const QString& description)
{
    m_description->setText(description);
}

} // namespace Trovella
