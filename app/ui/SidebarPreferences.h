#pragma once

// The sidebar's remembered layout, shared by every catalogue window: whether the albums pane is
// collapsed ("albumsPaneCollapsed", default false) and its height ("albumsPaneHeight", default
// 220). A write through here is announced to every window, so all of them follow at once.
//
// Thread affinity: GUI thread only. One process-wide notifier; the settings belong to the caller.

#include <QObject>

class QSettings;

namespace Trovella {

class SidebarPreferences : public QObject {
    Q_OBJECT

public:
    static constexpr double defaultAlbumsPaneHeight = 220;

    static SidebarPreferences& shared();

    static bool albumsPaneCollapsed(const QSettings* settings);
    static double albumsPaneHeight(const QSettings* settings);
    // Store the value (nothing without settings) and announce it.
    void setAlbumsPaneCollapsed(QSettings* settings, bool collapsed);
    void setAlbumsPaneHeight(QSettings* settings, double height);

Q_SIGNALS:
    void changed();
};

} // namespace Trovella
