#include "InfoPane.h"

#include "AnnotationsSection.h"
#include "EmptyStateView.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemSelection.h"

#include <QTimer>
#include <QVBoxLayout>

namespace Trovella {

InfoPane::InfoPane(CatalogueSession& session, QWidget* parent)
    : QScrollArea(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("infoPanel"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    m_placeholder = new EmptyStateView(QStringLiteral("info.circle"), QStringLiteral("No Selection"),
        QStringLiteral("Select an item to see its information."), content);
    m_annotations = new AnnotationsSection(session, content);
    column->addWidget(m_placeholder);
    column->addWidget(m_annotations);
    column->addStretch(1);
    setWidget(content);

    connect(&m_session, &CatalogueSession::selectionChanged, this, &InfoPane::scheduleUpdate);
    connect(&m_session, &CatalogueSession::focusedItemIDChanged, this, &InfoPane::scheduleUpdate);
    connect(&m_session, &CatalogueSession::itemsChanged, this, &InfoPane::scheduleUpdate);
    updateTargets();
}

void InfoPane::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    updateTargets();
}

void InfoPane::scheduleUpdate()
{
    if (m_updateQueued || !isVisible())
        return;
    m_updateQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_updateQueued = false;
        updateTargets();
    });
}

void InfoPane::updateTargets()
{
    ItemIDSet targets;
    if (!m_session.selection().empty())
        targets = m_session.selection().ids();
    else if (const std::optional<ItemID> focused = m_session.focusedItemID();
             focused && m_session.library().contains(*focused))
        targets = { *focused };
    m_placeholder->setVisible(targets.empty());
    m_annotations->setVisible(!targets.empty());
    m_annotations->setTargets(std::move(targets));
}

} // namespace Trovella
