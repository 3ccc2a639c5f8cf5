#include "FullScreenSlideshow.h"

#include "SlideshowKeys.h"

#include "BranwickUI/SlideshowRootView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Trovella {

SlideshowWindow::SlideshowWindow(Branwick::SlideshowModel& model)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_model(model)
{
    setObjectName(QStringLiteral("slideshowWindow"));
    // The catalogue windows are the application's: closing the last one quits, show or no show.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Slideshow"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    m_stage = new BranwickUI::SlideshowRootView(
        model, [this] { m_model.stop(); }, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stage);
}

void SlideshowWindow::keyPressEvent(QKeyEvent* event)
{
    if (const auto action = slideshowKeyAction(*event)) {
        runSlideshowKey(*action, m_model, [this] { m_model.stop(); });
        return;
    }
    QWidget::keyPressEvent(event);
}

void SlideshowWindow::closeEvent(QCloseEvent* event)
{
    // A window manager's close ends the show; the show's end then takes the window down.
    if (!m_model.isStopped()) {
        event->ignore();
        m_model.stop();
        return;
    }
    QWidget::closeEvent(event);
}

int slideshowDecodeSize(const QScreen* screen)
{
    if (!screen)
        return Branwick::ViewerImageLoader::maxPixelSize;
    const QSize size = screen->size();
    return int(std::ceil(std::max(size.width(), size.height()) * screen->devicePixelRatio()));
}

FullScreenSlideshowPresenter::FullScreenSlideshowPresenter(
    std::unique_ptr<Branwick::SlideshowModel> model, std::function<void()> onClosed)
    : m_model(std::move(model))
    , m_onClosed(std::move(onClosed))
{
}

FullScreenSlideshowPresenter::~FullScreenSlideshowPresenter()
{
    m_model->onFinished = [] {};
    delete m_window.data();
}

bool FullScreenSlideshowPresenter::present()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    auto* window = new SlideshowWindow(*m_model);
    m_window = window;
    m_model->onFinished = [this] {
        if (m_window) {
            m_window->hide();
            m_window->deleteLater();
        }
        m_window = nullptr;
        if (m_onClosed)
            m_onClosed();
    };
    m_model->decodePixelSize = slideshowDecodeSize(screen);
    window->setGeometry(screen->geometry());
    window->setCursor(Qt::BlankCursor); // until the pointer moves
    window->showFullScreen();
    window->raise();
    window->activateWindow();
    window->stage()->setFocus();
    m_model->start();
    return true;
}

} // namespace Trovella
