#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnel::shell {

/// The answer channel of one page command: fulfils the page's promise with a JSON
/// value or rejects it with a text. Answers once; usable from any thread.
class Reply {
public:
    /// Receives true and the JSON text of the value, or false and the rejection text.
    using Sink = std::function<void(bool fulfilled, const std::string& payload)>;

    explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    void resolve(const nlohmann::json& value) const {
        answer(true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    /// Fulfils with a value already serialised as JSON text, passed on byte for byte
    /// (so a record keeps its key order).
    void resolve_json_text(const std::string& json) const { answer(true, json); }
    void reject(const std::string& text) const { answer(false, text); }

private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        std::mutex mutex;
        Sink sink;
    };

    void answer(bool fulfilled, const std::string& payload) const {
        Sink sink;
        {
            std::lock_guard lock(state_->mutex);
            sink = std::move(state_->sink);
            state_->sink = nullptr;
        }
        if (sink) sink(fulfilled, payload);
    }

    std::shared_ptr<State> state_;
};

/// The rejection of a call that the access decision refuses.
inline std::string refusal(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

/// One call from a page: the command, its arguments, and where it came from.
struct CommandCall {
    std::string name;
    nlohmann::json args;
    /// Label of the window whose web view made the call.
    std::string window_label;
    /// URL of the document that made the call.
    std::string page_url;
    Reply reply;

    /// The string argument `key`, or the rejection text that names the command and the argument.
    std::expected<std::string, std::string> string_arg(const char* key) const {
        if (!args.is_object() || !args.contains(key)) {
            return std::unexpected("invalid args `" + std::string(key) + "` for command `" + name +
                                   "`: command " + name + " missing required key " + key);
        }
        const auto& value = args.at(key);
        if (!value.is_string()) {
            return std::unexpected("invalid args `" + std::string(key) + "` for command `" + name +
                                   "`: invalid type: expected a string");
        }
        return value.get<std::string>();
    }
};

}  // namespace tarnel::shell
