/*
 * Three loops run through here, and each goes by way of state kept outside the widget. A click in
 * the picker writes the mode to the session's OrganizePanel, and its change signal brings
 * updateMode, which checks the matching segment and turns the stack to its page. A splitter drag
 * writes a height to SidebarPreferences, and updateAlbumsPane sizes the pane from what is stored
 * there, whenever the preferences report a change, the mode changes or the sidebar is resized. The
 * height shown is therefore worked out afresh each time and never written back by a resize.
 */
#include "InfoSidebar.h"

#include "AlbumsSection.h"
#include "InfoPane.h"
#include "OrganizePanelView.h"
#include "SidebarPreferences.h"
#include "SourcesPanel.h"

#include "app/session/AlbumNavigation.h"
#include "app/session/CatalogueSession.h"
#include "app/session/OrganizePanel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace Trovella {

using Branwick::SidebarMode;

// --- PaneSplitter ---

PaneSplitter::PaneSplitter(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("albumsPaneSplitter"));
    setFixedHeight(bandHeight);
    setCursor(Qt::SizeVerCursor);
}

void PaneSplitter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    const int y = height() / 2;
    painter.drawLine(0, y, width(), y);
}

void PaneSplitter::mousePressEvent(QMouseEvent* event)
{
    // The global position is kept because the band itself moves while the pane is resized; a
    // position within the band would shift under the pointer.
    if (event->button() == Qt::LeftButton)
        m_pressY = event->globalPosition().y();
}

void PaneSplitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressY)
        return;
    // The distance is the total since the press, not since the last move, so a receiver must add
    // it to the height at the start of the drag.
    const double dy = event->globalPosition().y() - *m_pressY;
    if (std::abs(dy) >= 1)
        Q_EMIT dragged(dy);
}

void PaneSplitter::mouseReleaseEvent(QMouseEvent*)
{
    if (!m_pressY)
        return;
    // Without a left press before it, a release ends nothing and emits nothing.
    m_pressY.reset();
    Q_EMIT dragEnded();
}

// --- InfoSidebar ---

InfoSidebar::InfoSidebar(CatalogueSession& session, QSettings* settings, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("infoSidebar"));
    setMinimumWidth(minimumSidebarWidth);
    setMaximumWidth(maximumSidebarWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(8, 8, 8, 4);
    pickerRow->setSpacing(0);
    m_picker = new QButtonGroup(this);
    m_picker->setExclusive(true);
    const QStringList titles { QStringLiteral("Info"), QStringLiteral("Organize"), QStringLiteral("Sources") };
    // The loop index becomes the button id, which is cast to a SidebarMode and also picks the
    // stack page. The titles, the mode values and the addWidget calls for the panels must stay in
    // the same order.
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new QToolButton(this);
        segment->setText(titles[i]);
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setObjectName(QStringLiteral("sidebarMode") + titles[i]);
        m_picker->addButton(segment, i);
        pickerRow->addWidget(segment);
    }
    // idClicked comes only from clicks, so the setChecked call in updateMode does not write the
    // mode back.
    connect(m_picker, &QButtonGroup::idClicked, this,
        [this](int id) { m_session.organizePanel().setSidebarMode(SidebarMode(id)); });
    column->addLayout(pickerRow);

    m_panels = new QStackedWidget(this);
    m_infoPanel = new InfoPane(settings, m_panels);
    m_infoPanel->setObjectName(QStringLiteral("infoPanel"));
    m_infoPanel->setSession(&session);
    m_organize = new OrganizePanelView(session, settings, m_panels);
    m_sourcesPanel = new SourcesPanel(session, m_panels);
    m_panels->addWidget(m_infoPanel);
    m_panels->addWidget(m_organize);
    m_panels->addWidget(m_sourcesPanel);
    // The stretch gives the panels all the height that the fixed-height albums pane and its
    // divider or splitter leave.
    column->addWidget(m_panels, 1);

    m_splitter = new PaneSplitter(this);
    connect(m_splitter, &PaneSplitter::dragged, this, &InfoSidebar::splitterDragged);
    // Forgetting the start height makes the next drag read the remembered one again.
    connect(m_splitter, &PaneSplitter::dragEnded, this, [this] { m_heightAtDragStart.reset(); });
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Sunken);
    m_albums = new AlbumsSection(session, settings, this);
    column->addWidget(m_splitter);
    column->addWidget(m_divider);
    column->addWidget(m_albums);

    connect(&session.organizePanel(), &OrganizePanel::sidebarModeChanged, this, &InfoSidebar::updateMode);
    connect(&SidebarPreferences::shared(), &SidebarPreferences::changed, this, &InfoSidebar::updateAlbumsPane);
    // The signals tell only of later changes, so the present mode and pane height are applied once
    // here.
    updateMode();
}

QAbstractButton* InfoSidebar::modeButton(int index) const
{
    // Null for an index without a segment.
    return m_picker->button(index);
}

QWidget* InfoSidebar::currentPanel() const
{
    return m_panels->currentWidget();
}

void InfoSidebar::updateMode()
{
    const int mode = int(m_session.organizePanel().sidebarMode());
    if (QAbstractButton* button = m_picker->button(mode))
        button->setChecked(true);
    m_panels->setCurrentIndex(mode);
    // The reserve above the albums pane depends on the mode.
    updateAlbumsPane();
}

// In a sidebar 600 points tall the limit is 440 in Info and 404 in the other modes. One 200 points
// tall would leave 40 in Info, which is raised to 88, so the limit is never below the minimum.
double InfoSidebar::maximumAlbumsHeight() const
{
    const double sidebarHeight = height();
    if (sidebarHeight <= 0 || !isVisible())
        return std::numeric_limits<double>::max();
    const double reserve = m_session.organizePanel().sidebarMode() == SidebarMode::info ? 160 : 196;
    return std::max(minimumAlbumsHeight, sidebarHeight - reserve);
}

int InfoSidebar::shownAlbumsHeight() const
{
    return m_albums->height();
}

void InfoSidebar::updateAlbumsPane()
{
    const bool collapsed = SidebarPreferences::albumsPaneCollapsed(m_settings);
    m_splitter->setVisible(!collapsed);
    m_divider->setVisible(collapsed);
    // The remembered height is not read or changed while collapsed, so unfolding brings it back.
    if (collapsed) {
        m_albums->setFixedHeight(collapsedAlbumsHeight);
        return;
    }
    const double stored = SidebarPreferences::albumsPaneHeight(m_settings);
    // The minimum is applied first and the limit last: with a limit of 440, a stored 500 shows as
    // 440 and a stored 50 as 88.
    const double shown = std::min(maximumAlbumsHeight(), std::max(stored, minimumAlbumsHeight));
    // Before the sidebar is visible the limit is the largest double, so the cap keeps the rounded
    // value within an int.
    m_albums->setFixedHeight(int(std::lround(std::min(shown, 100000.0))));
}

// Moving down is positive and shrinks the pane. From a remembered 200, a dy of -50 asks for 250
// and a following -80 for 280, both counted from 200.
void InfoSidebar::splitterDragged(double dy)
{
    // The drag starts from the remembered height, even when a short window shows less of it.
    if (!m_heightAtDragStart)
        m_heightAtDragStart = SidebarPreferences::albumsPaneHeight(m_settings);
    const double height = std::min(maximumAlbumsHeight(), std::max(minimumAlbumsHeight, *m_heightAtDragStart - dy));
    SidebarPreferences::shared().setAlbumsPaneHeight(m_settings, height);
}

void InfoSidebar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateAlbumsPane();
}

} // namespace Trovella
