/*
 * Plays the platform's beep and then emits played() on the shared instance.
 */
#include "AlertSound.h"

#include <QApplication>

namespace Trovella {

AlertSound& AlertSound::shared()
{
    static AlertSound* sound = new AlertSound;
    return *sound;
}

void AlertSound::play()
{
    QApplication::beep();
    Q_EMIT played();
}

} // namespace Trovella
