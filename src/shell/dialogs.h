#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "shell/error.h"
#include "shell/service.h"

namespace tarnel::shell {

enum class MessageKind { info, warning, error };

/// Native dialogs. Calls return at once; the dialogs run on the main thread.
class Dialogs : public Service {
public:
    /// The chosen path, nullopt when the user cancelled, or the dialog's error.
    using SaveOutcome = std::expected<std::optional<std::string>, ShellError>;

    /// A message dialog with one "OK" button, attached to no window, not awaited.
    virtual void show_message(const std::string& title, const std::string& text, MessageKind kind) = 0;

    /// The save panel with `proposed_name`; `done` is called once on the main
    /// thread with the outcome, or dropped uncalled when the event loop ends first.
    virtual void show_save_panel(const std::string& proposed_name, std::function<void(SaveOutcome)> done) = 0;
};

}  // namespace tarnel::shell
