#include "shell/bridge.hpp"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

#include "core/args.hpp"
#include "shell/app_uri.hpp"
#include "shell/bridge_script.hpp"
#include "shell/events.hpp"
#include "shell/gobject_ref.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell_state.hpp"

namespace borvane {

namespace {

constexpr const char* kHandlerName = "borvane";

// Answers an invoke in the script context its message came from. The value
// travels as JSON text that the page half parses: a JavaScript object sent
// across the process boundary does not keep the record's key order.
void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, const Reply& r) {
    if (!r.ok) {
        webkit_script_message_reply_return_error_message(reply, r.error.c_str());
        return;
    }
    std::string json = r.value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    auto value = GObjectRef<JSCValue>::adopt(jsc_value_new_string(ctx, json.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

// An invoke's reply and the script context to answer in, held until the
// answer. Answers are made and references given up on the main thread only,
// whichever thread lets go of the last holder.
struct PendingAnswer {
    ScriptReply reply;
    GObjectRef<JSCContext> context;
};

std::shared_ptr<PendingAnswer> hold_answer(WebKitScriptMessageReply* reply, JSCContext* ctx) {
    return std::shared_ptr<PendingAnswer>(
        new PendingAnswer{ScriptReply::retain(reply), GObjectRef<JSCContext>::retain(ctx)}, [](PendingAnswer* p) {
            if (on_main_thread_now()) delete p;
            else on_main_thread([p] { delete p; });
        });
}

// The whole string, NUL bytes included: a command name is matched as sent.
std::string object_string(JSCValue* message, const char* key) {
    auto v = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(message, key));
    std::string out;
    if (v && jsc_value_is_string(v.get())) {
        if (auto bytes = BytesRef::adopt(jsc_value_to_string_as_bytes(v.get()))) {
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
            if (data) out.assign(data, size);
        }
    }
    return out;
}

bool object_flag(JSCValue* message, const char* key) {
    auto v = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(message, key));
    return v && jsc_value_is_boolean(v.get()) && jsc_value_to_boolean(v.get());
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    WebKitWebView* view = shell_state().view;
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // Only the application's own page may call the host.
    if (!uri || !is_app_uri(uri)) {
        webkit_script_message_reply_return_error_message(reply,
                                                         "Refused: the calling page is not part of the application");
        return TRUE;
    }
    if (!jsc_value_is_object(message)) {
        webkit_script_message_reply_return_error_message(reply, "Malformed invoke");
        return TRUE;
    }

    if (object_flag(message, "events")) {
        auto pending = hold_answer(reply, jsc_value_get_context(message));
        emitter().connect_page(view, [pending](const Reply& r) {
            if (r.ok) shell_state().events_reach_page = true;
            answer(pending->reply.get(), pending->context.get(), r);
        });
        return TRUE;
    }
    // The page tells whether it listens for the close question (see on_delete).
    if (jsc_value_object_has_property(message, "hearsClose")) {
        shell_state().close_listened = object_flag(message, "hearsClose");
        answer(reply, jsc_value_get_context(message), Reply::success());
        return TRUE;
    }

    Invoke invoke;
    invoke.name = object_string(message, "cmd");
    invoke.bytes_payload = object_flag(message, "bytes");
    if (!invoke.bytes_payload) {
        ParsedArgs parsed = parse_args_text(object_string(message, "args"));
        invoke.args = std::move(parsed.value);
        invoke.args_error = std::move(parsed.error);
    }
    auto pending = hold_answer(reply, jsc_value_get_context(message));
    invoke.respond = [pending](Reply r) {
        // Answers from worker threads are carried to the main thread first.
        on_main_thread([pending, r = std::move(r)] { answer(pending->reply.get(), pending->context.get(), r); });
    };
    shell_state().handlers.command(invoke);
    return TRUE;
}

// The desktop's double-click time and distance, as the view counts clicks by
// them: a stop is never drawn where the start it replaced was pressed within
// that time (see the interface's useStopGuard).
std::string pointer_settings_script() {
    gint time_ms = 400;
    gint distance_px = 5;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_object_get(settings, "gtk-double-click-time", &time_ms, "gtk-double-click-distance", &distance_px, nullptr);
    }
    return fmt::format(
        "Object.defineProperty(window, '__BORVANE_POINTER__', {{value: Object.freeze({{doubleClickMs: {}, "
        "doubleClickPx: {}}})}});",
        time_ms, distance_px);
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::borvane", G_CALLBACK(on_invoke), nullptr);
    auto script =
        UserScriptRef::adopt(webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
    auto pointer = UserScriptRef::adopt(
        webkit_user_script_new(pointer_settings_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, pointer.get());
}

}  // namespace borvane
