/*
 * Lays out a bar, a count label and a stop button in a row and switches them between a busy and a
 * measured state. setProgress is the one way in: countText returns no text for a busy job and a
 * text for a measured one, and the widgets follow. No flag records the state; the bar's range
 * does, and showsSpinner reads it back from there.
 */
#include "ActivityProgressIndicator.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>

namespace Trovella {

ActivityProgressIndicator::ActivityProgressIndicator(const QString& help, std::function<void()> cancel, QWidget* parent)
    : QWidget(parent)
    , m_cancel(std::move(cancel))
{
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(barWidth);
    m_bar->setMaximumHeight(12);
    m_count = new QLabel(this);
    QFont caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_count->setFont(caption);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    m_stop = new QToolButton(this);
    m_stop->setAutoRaise(true);
    m_stop->setText(QStringLiteral("\u2715"));
    m_stop->setToolTip(help);
    connect(m_stop, &QToolButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (m_cancel)
            m_cancel();
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(8);
    layout->addWidget(m_bar);
    layout->addWidget(m_count);
    layout->addWidget(m_stop);
    setProgress(std::nullopt);
}

std::optional<QString> ActivityProgressIndicator::countText(const std::optional<ImportProgress>& progress)
{
    // A total of zero or less counts as unknown. A known total therefore never gives the bar the
    // range 0 to 0, which means busy.
    if (!progress || progress->total <= 0)
        return std::nullopt;
    return QString::number(progress->processed) + QLatin1Char('/') + QString::number(progress->total);
}

void ActivityProgressIndicator::setProgress(const std::optional<ImportProgress>& progress)
{
    const std::optional<QString> count = countText(progress);
    if (!count) {
        // A busy bar stands in for the spinner.
        m_bar->setRange(0, 0);
        m_bar->setFixedWidth(40);
        m_count->clear();
        m_count->hide();
        return;
    }
    m_bar->setFixedWidth(barWidth);
    // The range goes first because QProgressBar ignores a value outside its current range. For the
    // same reason the value is clamped: 130 of 125 fills the bar, while the label still reads
    // 130/125.
    m_bar->setRange(0, progress->total);
    m_bar->setValue(std::clamp(progress->processed, 0, progress->total));
    m_count->setText(*count);
    m_count->show();
}

QString ActivityProgressIndicator::text() const
{
    return m_count->text();
}

bool ActivityProgressIndicator::showsSpinner() const
{
    return m_bar->maximum() == 0;
}

} // namespace Trovella
