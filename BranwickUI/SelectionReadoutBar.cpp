/*
 * Lays out a warning group, a divider, a count label and a detail label in one row and fills them
 * from the session. Texts and visibility change only in refresh(), fonts and muted colours only in
 * applyFonts(), which runs again when the bar's font or palette changes. refreshSoon() posts one
 * refresh() and raises m_refreshPosted, which turns direct calls away until the posted one runs.
 */
#include "SelectionReadoutBar.h"

#include "ElidedLabel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace BranwickUI {

namespace {
QColor secondary(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}
} // namespace

// The warning icon and label are children of m_offline, so hiding that one widget hides both and
// frees their space in the row.
SelectionReadoutBar::SelectionReadoutBar(
    const Branwick::SelectionReadoutSession& session, const QString& offlineHelp, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_offline(new QWidget(this))
    , m_offlineIcon(new QLabel(m_offline))
    , m_offlineLabel(new QLabel(m_offline))
    , m_divider(new QFrame(this))
    , m_count(new ElidedLabel(this))
    , m_detail(new QLabel(this))
{
    auto* offlineLayout = new QHBoxLayout(m_offline);
    offlineLayout->setContentsMargins(0, 0, 0, 0);
    offlineLayout->setSpacing(4);
    offlineLayout->addWidget(m_offlineIcon);
    offlineLayout->addWidget(m_offlineLabel);
    m_offline->setToolTip(offlineHelp);
    QPalette warning = m_offlineLabel->palette();
    warning.setColor(QPalette::WindowText, QColor(0xE0, 0x3A, 0x30));
    m_offlineLabel->setPalette(warning);

    m_divider->setFrameShape(QFrame::VLine);
    m_divider->setFixedHeight(12);

    // Plain text keeps characters such as < from being read as markup.
    m_detail->setTextFormat(Qt::PlainText);
    m_offlineLabel->setTextFormat(Qt::PlainText);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->setSpacing(8);
    layout->addWidget(m_offline);
    layout->addWidget(m_divider);
    // The count label alone has a stretch factor, so it takes the spare width and holds the detail
    // at the right end.
    layout->addWidget(m_count, 1);
    layout->addWidget(m_detail);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    applyFonts();
    refresh();
}

SelectionReadoutBar::~SelectionReadoutBar() = default;

QString SelectionReadoutBar::countText() const
{
    return m_count->text();
}

QString SelectionReadoutBar::offlineText() const
{
    return showsOfflineWarning() ? m_offlineLabel->text() : QString();
}

QString SelectionReadoutBar::detailText() const
{
    // isVisibleTo() ignores whether the bar itself is on screen, so the answer is right before the
    // window is first shown.
    return m_detail->isVisibleTo(this) ? m_detail->text() : QString();
}

bool SelectionReadoutBar::showsOfflineWarning() const
{
    return m_offline->isVisibleTo(this);
}

void SelectionReadoutBar::refreshSoon()
{
    if (m_refreshPosted)
        return;
    m_refreshPosted = true;
    // Posted calls run before the window's repaint, which Qt posts at a lower priority.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, since refresh() returns at once while the flag is set. With this as
            // the context object, Qt drops the call if the bar is destroyed before it runs.
            m_refreshPosted = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void SelectionReadoutBar::refresh()
{
    if (m_refreshPosted)
        return;
    const bool offline = m_session.hasOfflineSources();
    // While hidden, the label keeps its last text; offlineText() therefore checks visibility
    // before returning it.
    m_offline->setVisible(offline);
    m_divider->setVisible(offline);
    if (offline) {
        m_offlineLabel->setText(
            Branwick::SelectionReadout::offlineText(m_session.offlineRootCount(), m_session.offlineItemCount()));
    }

    const std::optional<Branwick::SelectionReadoutItem> focused = m_session.focusedItem();
    const std::optional<QString> name = focused ? std::optional<QString>(focused->name) : std::nullopt;
    m_count->setText(Branwick::SelectionReadout::countText(
        m_session.displayItemCount(), m_session.itemCount(), m_session.selectionCount(), name));

    const std::optional<QString> detail = Branwick::SelectionReadout::focusedItemDetail(focused);
    m_detail->setVisible(detail.has_value());
    m_detail->setText(detail.value_or(QString()));
}

void SelectionReadoutBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill = palette().color(QPalette::WindowText);
    // A faint wash: a quaternary fill at a third of its strength.
    fill.setAlphaF(0.05f * 0.35f);
    painter.fillRect(rect(), fill);
}

void SelectionReadoutBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The labels carry their own fonts and WindowText colours, which no longer follow the bar's,
    // so they have to be derived again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyFonts();
}

void SelectionReadoutBar::applyFonts()
{
    QFont caption = font();
    // A 10 point font gives 8.5, while 8 points would give 6.8 and is held at 7. A font sized in
    // pixels reports -1 and also ends at 7.
    caption.setPointSizeF(std::max<qreal>(7, font().pointSizeF() * 0.85));
    for (QWidget* label :
        { static_cast<QWidget*>(m_count), static_cast<QWidget*>(m_detail), static_cast<QWidget*>(m_offlineLabel) })
        label->setFont(caption);
    const int iconSide = QFontMetrics(caption).height();
    m_offlineIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSide, iconSide));

    // The offline label is left out so that it keeps the red set in the constructor.
    for (QWidget* label : { static_cast<QWidget*>(m_count), static_cast<QWidget*>(m_detail) }) {
        QPalette muted = palette();
        muted.setColor(QPalette::WindowText, secondary(palette()));
        label->setPalette(muted);
    }
}

} // namespace BranwickUI
