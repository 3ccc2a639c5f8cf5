#pragma once

// The zoom state that one zoomable image display publishes and the commands through which the rest
// of the window drives it (menus, the zoom slider, the status bar). The display installs its own
// commands; until then, and after the display has gone, every command does nothing. Observed fields
// announce only real changes.
//
// Thread affinity: GUI thread only. Owned by whatever shows the image (the viewer pane); the session
// only borrows it while that image is on screen.

#include "ZoomMath.h"

#include <QObject>
#include <QPointF>

#include <functional>

namespace Branwick {

class ZoomController : public QObject {
    Q_OBJECT
public:
    explicit ZoomController(QObject* parent = nullptr);

    // --- Commands (installed by the display) ---
    struct Commands {
        std::function<void()> zoomIn;
        std::function<void()> zoomOut;
        std::function<void()> actualSize;
        std::function<void()> zoomToFit;
        std::function<void(double)> setMagnification;
        std::function<void(const ZoomMode&)> applyMode;
        std::function<void(QPointF)> setVisibleCenter;
        std::function<void()> broadcastCurrentState;
    };
    // Replaces every command; empty functions do nothing.
    void install(Commands commands) { m_commands = std::move(commands); }
    // Back to commands that do nothing (the display is going).
    void uninstall() { m_commands = {}; }

    void zoomIn() const { call(m_commands.zoomIn); }
    void zoomOut() const { call(m_commands.zoomOut); }
    void actualSize() const { call(m_commands.actualSize); }
    void zoomToFit() const { call(m_commands.zoomToFit); }
    void setMagnification(double magnification) const { call(m_commands.setMagnification, magnification); }
    void applyMode(const ZoomMode& mode) const { call(m_commands.applyMode, mode); }
    void setVisibleCenter(QPointF fraction) const { call(m_commands.setVisibleCenter, fraction); }
    void broadcastCurrentState() const { call(m_commands.broadcastCurrentState); }

    // --- Observed state (written by the display and the owner) ---
    // On screen now; 0 until a display has reported.
    double magnification() const { return m_magnification; }
    void setMagnificationValue(double value);
    // The fit rule's magnification; 0 until computed.
    double fitMagnification() const { return m_fitMagnification; }
    void setFitMagnification(double value);
    // One image pixel per device pixel: 1 / the window's device pixel ratio.
    double actualMagnification() const { return m_actualMagnification; }
    void setActualMagnification(double value);
    ZoomMode mode() const { return m_mode; }
    void setMode(const ZoomMode& mode);
    // Pixels of the shown bitmap per pixel of the file it stands for: 1 for the file itself, less
    // for a stored thumbnail shown in its place.
    double originalScaleFactor() const { return m_originalScaleFactor; }
    void setOriginalScaleFactor(double value);
    // The centre of the visible area as fractions of the image's width and height.
    QPointF visibleCenterFraction() const { return m_visibleCenterFraction; }
    void setVisibleCenterFraction(QPointF value);

Q_SIGNALS:
    // Any observed field changed.
    void changed();

private:
    template <class F, class... Args> static void call(const F& function, Args&&... args)
    {
        if (function)
            function(std::forward<Args>(args)...);
    }
    void assign(double& field, double value);

    Commands m_commands;
    double m_magnification = 0;
    double m_fitMagnification = 0;
    double m_actualMagnification = 1.0;
    ZoomMode m_mode = ZoomMode::fit();
    double m_originalScaleFactor = 1.0;
    QPointF m_visibleCenterFraction { 0.5, 0.5 };
};

} // namespace Branwick
