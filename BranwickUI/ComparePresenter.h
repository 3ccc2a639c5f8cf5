#pragma once

// The compare window and its presenter. The presenter makes the window on its first show (1180 by
// 820 points, titled "Compare", at least 720 by 480), places it over its parent window with a margin
// of 4 % of the parent's size (at least 24 points across and 20 down) or centred on the screen
// without one, brings it forward when asked again, and reports its end through the close handler
// it was made with. A closed presenter is not shown again: the owner makes a new one.
//
// The window undoes and redoes with Ctrl+Z and Ctrl+Shift+Z through the callbacks it is given (the
// catalogue's undo manager), whatever else is held and whether or not there is anything to undo:
// the keys never go further.
//
// Thread affinity: GUI thread only. The presenter is owned by its session's part; it owns the
// window while it is shown.

#include "WindowPresenter.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace BranwickUI {

class CompareWindow : public QWidget {
    Q_OBJECT
public:
    explicit CompareWindow(QWidget* parent = nullptr);

    std::function<void()> onUndo;
    std::function<void()> onRedo;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Whether the key is the window's undo or redo; runs it when it is.
    bool handleUndoKey(QKeyEvent* event);
};

class ComparePresenter : public WindowPresenter {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1180;
    static constexpr int defaultHeight = 820;
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 480;

    using WindowPresenter::WindowPresenter;

    // Shows a new window holding content over parent (none: centred on the screen), or brings the
    // shown one forward and drops content.
    void show(
        QWidget* parent, std::function<void()> undo, std::function<void()> redo, std::unique_ptr<QWidget> content);
    void bringToFront();

    // The frame over a parent of that frame: inset by 4 % of its size, at least 24 and 20 points.
    static QRect placement(const QRect& parentFrame);
};

} // namespace BranwickUI
