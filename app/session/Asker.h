#pragma once

// The session's way to ask the user something or tell them something in a modal alert.
// The window layer implements it with message boxes; tests record what was asked and answer from
// a script. Thread affinity: GUI thread only.

#include <QString>
#include <QStringList>

#include <optional>

namespace Trovella {

// What an alert tells: a result or a state (informational) or a risk or a failure (warning); the
// window shows the matching icon.
enum class AlertStyle { informational, warning };

struct Question {
    QString message;
    QString informativeText;
    QStringList buttons; // in the order they are shown; the first is the default
    AlertStyle style = AlertStyle::warning;

    bool operator==(const Question&) const = default;
};

// A modal alert asking for a name: a text field (placeholder "Name") holding the initial value,
// the confirm button and "Cancel".
struct NameRequest {
    QString message;
    QString informativeText;
    QString initialValue;
    QString confirmTitle;

    bool operator==(const NameRequest&) const = default;
};

class Asker {
public:
    virtual ~Asker() = default;
    // Returns the index of the chosen button, or -1 when the alert was dismissed otherwise.
    virtual int ask(const Question& question) = 0;
    // The field's text when the confirm button ended the alert; none when cancelled. The caller
    // trims it.
    virtual std::optional<QString> askForName(const NameRequest& prompt)
    {
        (void)prompt;
        return std::nullopt;
    }
};

} // namespace Trovella
