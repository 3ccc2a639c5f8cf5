#include "InfoInspector.h"

#include "InfoPane.h"

#include "app/session/CatalogueSession.h"

#include <QApplication>
#include <QVBoxLayout>

namespace Trovella {

namespace {
InfoInspector* shownInspector = nullptr;
}

InfoInspector::InfoInspector(QSettings* preferences, QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Info"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pane = new InfoPane(preferences, this);
    layout->addWidget(m_pane);
    resize(300, 520);
    // The key catalogue window decides what the inspector shows.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        if (!isVisible())
            return;
        if (CatalogueSession* session = CatalogueSession::keyWindowSession())
            follow(session);
    });
}

InfoInspector::~InfoInspector()
{
    if (shownInspector == this)
        shownInspector = nullptr;
}

InfoInspector* InfoInspector::shown()
{
    return shownInspector;
}

void InfoInspector::toggle(CatalogueSession* session)
{
    if (isVisible()) {
        hide();
        return;
    }
    follow(session);
    show();
    raise();
}

void InfoInspector::follow(CatalogueSession* session)
{
    m_pane->setSession(session);
}

void InfoInspector::showEvent(QShowEvent* event)
{
    shownInspector = this;
    QWidget::showEvent(event);
}

void InfoInspector::hideEvent(QHideEvent* event)
{
    if (shownInspector == this)
        shownInspector = nullptr;
    QWidget::hideEvent(event);
}

} // namespace Trovella
