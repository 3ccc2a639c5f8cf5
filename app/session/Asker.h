#pragma once

// The session's way to ask the user something or tell them something in a modal alert.
// The window layer implements it with message boxes; tests record what was asked and answer from
// a script. Thread affinity: GUI thread only.

#include <QString>
#include <QStringList>

namespace Trovella {

struct Question {
    QString message;
    QString informativeText;
    QStringList buttons; // in the order they are shown; the first is the default

    bool operator==(const Question&) const = default;
};

class Asker {
public:
    virtual ~Asker() = default;
    // Returns the index of the chosen button, or -1 when the alert was dismissed otherwise.
    virtual int ask(const Question& question) = 0;
};

} // namespace Trovella
