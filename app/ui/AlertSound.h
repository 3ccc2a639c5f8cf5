#pragma once

// The sound that tells the user an action was refused, such as a rating given in a slideshow while
// the catalogue is locked: the platform's beep. Each sound is also announced by played(), which is
// how the windows' tests hear the one the application makes.
//
// Thread affinity: GUI thread only. One per process, made on first use; never destroyed.

#include <QObject>

namespace Trovella {

class AlertSound : public QObject {
    Q_OBJECT
public:
    static AlertSound& shared();

    void play();

Q_SIGNALS:
    void played();

private:
    AlertSound() = default;
};

} // namespace Trovella
