#pragma once

// Asks the session's questions in application-modal message boxes, buttons in the order given.
// Thread affinity: GUI thread only. Stateless; the application keeps one for every window.

#include "app/session/Asker.h"

class QWidget;

namespace Trovella {

// The name prompt: the texts, a text field (240 × 24, placeholder "Name") holding the initial value,
// "Cancel" and the confirm button, the default. The field's text when confirmed, else none.
std::optional<QString> askName(QWidget* parent, const NameRequest& prompt);

class MessageBoxAsker : public Asker {
public:
    // Blocks in a nested event loop until the user answers. The first button is the default; the
    // one titled "Cancel" (or a lone button) answers Escape. -1 when closed without a button.
    int ask(const Question& question) override;
    // A dialog with the texts, a name field and the buttons; the confirm button is the default.
    std::optional<QString> askForName(const NameRequest& prompt) override;
};

} // namespace Trovella
