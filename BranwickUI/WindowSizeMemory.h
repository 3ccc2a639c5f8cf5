#pragma once

// A window remembers its last size across launches: when the user has finished resizing it, its
// width and height are stored under two preference keys chosen by the caller; a new window of that
// kind takes the stored size (1200 × 800 without one), fitted with its frame into the screen's free
// area, and keeps its position. Only a resize by the user stores: closing, maximizing, full screen
// and the restore itself (fitting included) store nothing.
//
// Stored values are read defensively: a missing, non-numeric, non-positive, non-finite or absurdly
// large value discards both, so a damaged preference file never reaches an integer conversion or a
// window.
//
// Thread affinity: GUI thread only. install() parents the memory to the window, which owns it.

#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

class QSettings;
class QWidget;

namespace BranwickUI {

class WindowSizeMemory : public QObject {
    Q_OBJECT
public:
    static constexpr QSize defaultSize { 1200, 800 };
    // Larger than any display; beyond it a stored side counts as damaged.
    static constexpr double largestSide = 32768;
    // How long the size must hold still before a resize counts as finished.
    static constexpr int settleMilliseconds = 300;

    // The size a new window takes: the stored one when both values are sound, else defaultSize.
    static QSize storedSize(const QSettings& settings, const QString& widthKey, const QString& heightKey);
    // size, made no larger than room less the window frame's own width and height.
    static QSize fitted(QSize size, QSize room, QSize frame);
    // Stores the width under widthKey, then the height under heightKey.
    static void saveSize(QSettings& settings, const QString& widthKey, const QString& heightKey, QSize size);

    // Makes window remember its size under the two keys; the stored size is applied once the
    // current event is handled. A second call for the same window does nothing.
    // Requires: window is top-level; settings outlives window.
    static void install(QWidget* window, QSettings& settings, const QString& widthKey, const QString& heightKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowSizeMemory(QWidget* window, QSettings& settings, const QString& widthKey, const QString& heightKey);
    void restore();
    void saveNow();

    QWidget* m_window;
    QSettings& m_settings;
    const QString m_widthKey;
    const QString m_heightKey;
    QTimer m_settle;
    bool m_restored = false;
    // The size the restore gave the window; its echo from the window system is no user resize.
    QSize m_applied;
};

} // namespace BranwickUI
