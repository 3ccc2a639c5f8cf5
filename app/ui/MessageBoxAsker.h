#pragma once

// Asks the session's questions in application-modal message boxes, buttons in the order given.
// Thread affinity: GUI thread only. Stateless; the application keeps one for every window.

#include "app/session/Asker.h"

namespace Trovella {

class MessageBoxAsker : public Asker {
public:
    // Blocks in a nested event loop until the user answers. The first button is the default; the
    // one titled "Cancel" (or a lone button) answers Escape. -1 when closed without a button.
    int ask(const Question& question) override;
};

} // namespace Trovella
