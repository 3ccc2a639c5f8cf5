#pragma once

// A floating window remembers its frame, place and size, across launches under one preference
// key: stored whenever the user moves or resizes the shown window and when it goes, restored when
// the window is made. The stored value is the toolkit's saved geometry, which restores onto a
// screen that is still there.
//
// Thread affinity: GUI thread only. install() parents the memory to the window, which owns it.

#include <QObject>
#include <QString>

class QSettings;
class QWidget;

namespace BranwickUI {

class WindowFrameMemory : public QObject {
    Q_OBJECT
public:
    // Gives window the frame stored under key, if any (true when one was applied), and remembers
    // its frame from now on. Requires: window is top-level and not shown yet; settings outlives it.
    static bool install(QWidget* window, QSettings& settings, const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowFrameMemory(QWidget* window, QSettings& settings, QString key);
    void save();

    QWidget* m_window;
    QSettings& m_settings;
    const QString m_key;
    // Only a frame the window had on screen is worth keeping.
    bool m_shown = false;
};

} // namespace BranwickUI
