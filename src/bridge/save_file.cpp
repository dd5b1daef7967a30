/*
 * Runs the save-as command on a spawned task: it decodes the payload, blocks on a one-shot channel
 * until the save panel's callback sends its outcome, then writes the file and settles the reply
 * exactly once on each path.
 */
#include "bridge/save_file.h"

#include "shell/dialogs.h"
#include "shell/runtime.h"
#include "support/base64.h"
#include "support/file_write.h"
#include "support/utf8.h"

namespace tarnel {

void save_file(const shell::App& app, const shell::Reply& reply, const std::string& name, const std::string& data) {
    // Decoding first means bad input is rejected before any dialog is shown.
    const auto bytes = base64_decode(data);
    if (!bytes) {
        reply.reject(bytes.error().message);
        return;
    }

    using Outcome = shell::Dialogs::SaveOutcome;
    auto [sender, receiver] = shell::OneShot<Outcome>::make();
    app.service<shell::Dialogs>().show_save_panel(
        name, [sender = std::make_shared<shell::OneShot<Outcome>::Sender>(std::move(sender))](Outcome outcome) {
            sender->send(std::move(outcome));
        });

    // Blocks this task until the panel's callback sends. An empty result is answered as "channel
    // closed".
    const auto outcome = receiver.receive();
    if (!outcome) {
        reply.reject("channel closed");
        return;
    }
    if (!*outcome) {
        reply.reject(outcome->error().message);
        return;
    }
    const auto& path = **outcome;
    // No path means the panel was dismissed, and the page gets null rather than an error.
    if (!path) {
        reply.resolve(nullptr);
        return;
    }
    if (auto written = write_file_replacing(*path, *bytes); !written) {
        reply.reject(written.error());
        return;
    }
    // The path is made valid UTF-8 before it goes back to the page as text.
    reply.resolve(to_valid_utf8(*path));
}

}  // namespace tarnel
