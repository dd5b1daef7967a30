// The web-process half of the page command channel. Only the main world of the main
// frame gets the entry point; each call goes to the window as a user message that
// carries the address of that frame's document, read here in the web process, so
// neither page script nor a sub-frame can name the document a call comes from.
#include <gmodule.h>
#include <webkit2/webkit-web-extension.h>

#include <memory>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/page_channel.h"
#include "shell/gtk/web_extension/entry_point_js.h"

namespace {

using tarnel::shell::gtk::GErrorPtr;
using tarnel::shell::gtk::GObjectPtr;
namespace page_channel = tarnel::shell::gtk::page_channel;

/// The page and main frame one document's `send` belongs to. Weak: the function can
/// outlive both until the collector takes it.
struct Sender {
    GWeakRef page;
    GWeakRef frame;
};

void forget_sender(gpointer data) {
    auto* sender = static_cast<Sender*>(data);
    g_weak_ref_clear(&sender->page);
    g_weak_ref_clear(&sender->frame);
    delete sender;
}

/// One call waiting for the window's answer: the settle functions of its promise.
struct PendingCall {
    GObjectPtr<JSCValue> resolve;
    GObjectPtr<JSCValue> reject;
};

void settle(JSCValue* function, JSCValue* value) {
    GObjectPtr<JSCValue> result(jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

void reject_with(JSCValue* reject, const char* text) {
    GObjectPtr<JSCValue> reason(jsc_value_new_string(jsc_value_get_context(reject), text));
    settle(reject, reason.get());
}

void on_answer(GObject* page, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* failure = nullptr;
    GObjectPtr<WebKitUserMessage> answer(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &failure));
    GErrorPtr error(failure);
    if (!answer) {
        reject_with(call->reject.get(), error ? error->message : "no answer");
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(answer.get());
    const char* text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(parameters, nullptr)
                           : "";
    if (g_strcmp0(webkit_user_message_get_name(answer.get()), page_channel::resolve) != 0) {
        reject_with(call->reject.get(), text);
        return;
    }
    JSCContext* context = jsc_value_get_context(call->resolve.get());
    GObjectPtr<JSCValue> value(jsc_value_new_from_json(context, text));
    if (!value) {
        jsc_context_clear_exception(context);
        reject_with(call->reject.get(), "malformed answer");
        return;
    }
    settle(call->resolve.get(), value.get());
}

// The page's `send(command, argsJson, resolve, reject)`.
void send(const char* command, const char* args, JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* sender = static_cast<Sender*>(data);
    GObjectPtr<WebKitWebPage> page(static_cast<WebKitWebPage*>(g_weak_ref_get(&sender->page)));
    GObjectPtr<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(&sender->frame)));
    if (!page || !frame) {
        reject_with(reject, "page closed");
        return;
    }
    // The frame's address is its current document's: a function kept from an earlier
    // document of the frame must not speak for the one that replaced it.
    GObjectPtr<JSCContext> current(
        webkit_frame_get_js_context_for_script_world(frame.get(), webkit_script_world_get_default()));
    if (current.get() != jsc_value_get_context(resolve)) {
        reject_with(reject, "the calling document is gone");
        return;
    }
    const char* uri = webkit_frame_get_uri(frame.get());
    WebKitUserMessage* message = webkit_user_message_new(
        page_channel::invoke,
        g_variant_new(page_channel::invoke_parameters, command ? command : "", args ? args : "{}", uri ? uri : "",
                      webkit_frame_is_main_frame(frame.get())));
    auto* call = new PendingCall{GObjectPtr<JSCValue>(JSC_VALUE(g_object_ref(resolve))),
                                 GObjectPtr<JSCValue>(JSC_VALUE(g_object_ref(reject)))};
    webkit_web_page_send_message_to_view(page.get(), message, nullptr, on_answer, call);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    auto* sender = new Sender;
    g_weak_ref_init(&sender->page, page);
    g_weak_ref_init(&sender->frame, frame);
    GObjectPtr<JSCValue> send_function(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(send), sender,
                                                              forget_sender, G_TYPE_NONE, 4, G_TYPE_STRING,
                                                              G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
    const auto& source = tarnel::entry_point_js;
    GObjectPtr<JSCValue> install(jsc_context_evaluate_with_source_uri(
        context.get(), source.data(), static_cast<gssize>(source.size()), "tarnel:entry-point.js", 1));
    if (!install) return;
    GObjectPtr<JSCValue> installed(
        jsc_value_function_call(install.get(), JSC_TYPE_VALUE, send_function.get(), G_TYPE_NONE));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
