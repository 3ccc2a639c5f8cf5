#include "InfoInspector.h"

#include "CatalogueWindow.h"
#include "InfoPane.h"

#include "app/session/CatalogueSession.h"

#include "BranwickUI/WindowFrameMemory.h"

#include "Branwick/TestRun.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace Trovella {

namespace {
InfoInspector* shownInspector = nullptr;
}

InfoInspector::InfoInspector(QSettings* preferences, QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("infoInspector"));
    setWindowTitle(QStringLiteral("Info"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pane = new InfoPane(preferences, this);
    layout->addWidget(m_pane);
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
    // Under tests every opening is placed by its window, whatever an earlier test left.
    if (preferences && !Branwick::TestRun::isRunningTests())
        m_placed = BranwickUI::WindowFrameMemory::install(this, *preferences, QStringLiteral("infoInspector"));
    // The key catalogue window decides what the inspector shows.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        if (!isVisible())
            return;
        if (CatalogueSession* session = CatalogueSession::keyWindowSession()) {
            follow(session);
            if (auto* window = qobject_cast<CatalogueWindow*>(QApplication::activeWindow());
                window && &window->session() == session)
                standBy(window);
        }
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

void InfoInspector::toggle(CatalogueSession* session, QWidget* window)
{
    if (isVisible()) {
        hide();
        return;
    }
    follow(session);
    // Without a remembered frame, the first opening sits at the window's top right, 40 points in
    // from its right edge and 60 down from its top; without a window, in the middle of the screen.
    if (!m_placed) {
        m_placed = true;
        if (window) {
            const QRect frame = window->frameGeometry();
            move(frame.right() + 1 - width() - 40, frame.top() + 60);
        } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    show();
    if (window)
        standBy(window);
    raise();
}

void InfoInspector::standBy(QWidget* window)
{
    // A tool window of the catalogue window it describes: above that window, not above every
    // window of the application (help, settings), as a transient of the whole application is.
    createWinId();
    window->window()->createWinId();
    QWindow* owner = window->window()->windowHandle();
    if (windowHandle()->transientParent() == owner)
        return;
    windowHandle()->setTransientParent(owner);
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
