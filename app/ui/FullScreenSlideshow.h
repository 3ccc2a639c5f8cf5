#pragma once

// The full-screen show: a black frameless window over the primary screen holding the slideshow's
// stage, its keys turned into the model's operations; the model starts when the window is up.
// The window comes down only through the model's end (Escape, the stop button, the end of a show
// without loop, the catalogue closing), which then tells the session. Closing the window some other
// way (the window manager) ends the show the same way.
// Thread affinity: GUI thread only. Owned by the session's slideshow part while shown.

#include "app/session/SlideshowLaunch.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QScreen;

namespace BranwickUI {
class SlideshowRootView;
}

namespace Trovella {

class SlideshowWindow : public QWidget {
    Q_OBJECT
public:
    explicit SlideshowWindow(Branwick::SlideshowModel& model);
    BranwickUI::SlideshowRootView* stage() const { return m_stage; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Branwick::SlideshowModel& m_model;
    BranwickUI::SlideshowRootView* m_stage = nullptr;
};

// The longer side of the screen in device pixels: the size slides are decoded to on it; none for
// no screen.
int slideshowDecodeSize(const QScreen* screen);

class FullScreenSlideshowPresenter : public SlideshowPresenter {
public:
    FullScreenSlideshowPresenter(std::unique_ptr<Branwick::SlideshowModel> model, std::function<void()> onClosed);
    ~FullScreenSlideshowPresenter() override;
    bool present() override;
    Branwick::SlideshowModel& model() const override { return *m_model; }
    SlideshowWindow* window() const { return m_window; }

private:
    std::unique_ptr<Branwick::SlideshowModel> m_model;
    std::function<void()> m_onClosed;
    QPointer<SlideshowWindow> m_window;
};

} // namespace Trovella
