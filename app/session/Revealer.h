#pragma once

// Shows files in the desktop's file manager with the files selected. The session reveals through
// this seam only: the application's one asks the file manager, tests record what was asked.
//
// Thread affinity: GUI thread only. Owner: whoever made the session's services; it outlives them.

#include <QList>
#include <QUrl>

namespace Trovella {

class Revealer {
public:
    virtual ~Revealer() = default;
    // Shows the files (local file URLs, in order), selected; returns at once.
    virtual void reveal(const QList<QUrl>& files) = 0;
};

} // namespace Trovella
