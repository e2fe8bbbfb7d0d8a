#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "appconfig/app_identity.hpp"
#include "lib/args.hpp"
#include "shell/app_uri.hpp"
#include "shell/bridge_script.hpp"
#include "shell/embedded_files.hpp"
#include "shell/event_queue.hpp"
#include "shell/single_instance.hpp"
#include "util/spawn_detached.hpp"

namespace borvane {

namespace {

constexpr const char* kHandlerName = "borvane";

struct Shell {
    ShellHandlers handlers;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool automation = false;
};

Shell& shell() {
    static Shell* s = new Shell();  // lives as long as the process
    return *s;
}

// Runs `fn` on the main thread: the one door from other threads into GTK.
void on_main_thread(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// ---- Events to the page --------------------------------------------------

// The page half keeps one request for the next batch of events (see
// EventQueue) open as an unanswered message to the host; the host answers it
// when events wait. Events never travel as script text: every distinct script
// the page evaluates is compiled and kept by the engine, and a long run of
// output grew the web process by hundreds of megabytes. The page asks again
// only once its listeners have taken the batch (the terminal widget holds it
// while it is behind), so the host sends nothing faster than the page takes
// it. A message's answer is one string handed over whole, which costs the
// host less than a response of the application's scheme read in chunks.
class ShellEmitter final : public EventSink {
public:
    void emit(std::string_view event, std::string payload_json) override {
        wake(queue_.push(event, std::move(payload_json), !on_owner_thread()));
    }

    void emit_for_session(std::string_view event, std::string payload_json,
                          std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                          std::uint64_t session) override {
        if (generation->load() != session) return;
        wake(queue_.push(event, std::move(payload_json), !on_owner_thread(), std::move(generation), session));
    }

    void emit_text_for_session(std::string_view event, std::string text,
                               std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                               std::uint64_t session) override {
        if (generation->load() != session) return;
        wake(queue_.push_text(event, std::move(text), !on_owner_thread(), std::move(generation), session));
    }

    // Main thread: the document named `page` asks for the next batch, so it
    // has taken the last. A new name is a new document, which takes over; a
    // document that was taken over is told to stop asking (null).
    void pull(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& page) {
        if (page != page_) {
            if (std::find(replaced_.begin(), replaced_.end(), page) != replaced_.end()) {
                JSCValue* stop = jsc_value_new_null(ctx);
                webkit_script_message_reply_return_value(reply, stop);
                g_object_unref(stop);
                return;
            }
            if (!page_.empty()) replaced_.push_back(std::exchange(page_, page));
            else page_ = page;
            if (replaced_.size() > kReplacedKept) replaced_.pop_front();
            drop_waiting(true);
        }
        drop_waiting(false);  // the same document asking twice: it lost the first answer
        waiting_ = webkit_script_message_reply_ref(reply);
        context_ = JSC_CONTEXT(g_object_ref(ctx));
        queue_.finished();
        send();
    }

    // The page is gone for good: drop what waits and release the producers.
    void close() {
        queue_.close();
        drop_waiting(true);
    }

    // The page's process ended: its request and the batch it held are lost.
    void reset() {
        drop_waiting(true);
        queue_.finished();
    }

private:
    static bool on_owner_thread() { return g_main_context_is_owner(g_main_context_default()); }

    void wake(bool needed) {
        if (needed) on_main_thread([this] { send(); });
    }

    // Main thread: answers the page's request with the next batch, if any.
    void send() {
        if (!waiting_) return;
        auto batch = queue_.take_batch();
        if (!batch) return;
        answer(std::move(*batch));
    }

    // Answers a waiting request with nothing: an empty batch, or with `stop`
    // null, which ends the asking of a document that was replaced.
    void drop_waiting(bool stop) {
        if (!waiting_) return;
        if (stop) {
            reply_with(jsc_value_new_null(context_));
        } else {
            answer("[]");
        }
    }

    void answer(std::string batch) {
        auto* heap = new std::string(std::move(batch));
        GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
        JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
        g_bytes_unref(bytes);
        reply_with(value);
    }

    // Takes `value`.
    void reply_with(JSCValue* value) {
        webkit_script_message_reply_return_value(waiting_, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(std::exchange(waiting_, nullptr));
        g_object_unref(std::exchange(context_, nullptr));
    }

    static constexpr std::size_t kReplacedKept = 16;

    EventQueue queue_;
    // Main thread only.
    WebKitScriptMessageReply* waiting_ = nullptr;
    JSCContext* context_ = nullptr;
    std::string page_;                // the document served
    std::deque<std::string> replaced_;  // documents it took over from
};

ShellEmitter& emitter() {
    static ShellEmitter* e = new ShellEmitter();  // lives as long as the process
    return *e;
}

// ---- Embedded files ------------------------------------------------------

void serve_request(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    // Only the application's own origin is served: another host name is
    // another origin, with its own storage and no claim on these files.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedFile> file;
    if (uri && is_app_uri(uri)) file = serve_embedded(path);

    std::string body = file ? std::move(file->bytes) : std::string("Not Found");
    std::string type = file ? file->content_type : std::string("text/plain");
    auto* heap = new std::string(std::move(body));
    // The stream frees nothing itself; the string goes with the stream.
    GInputStream* stream = g_memory_input_stream_new_from_data(heap->data(), static_cast<gssize>(heap->size()), nullptr);
    g_object_set_data_full(G_OBJECT(stream), "owner", heap, [](gpointer p) { delete static_cast<std::string*>(p); });

    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(heap->size()));
    webkit_uri_scheme_response_set_status(response, file ? 200 : 404, file ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    // Module scripts are fetched in CORS mode, even from our own origin.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// ---- Invokes from the page -----------------------------------------------

// Answers an invoke in the script context its message came from. The value
// travels as JSON text that the page half parses: a JavaScript object sent
// across the process boundary does not keep the record's key order.
void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, const Reply& r) {
    if (!r.ok) {
        webkit_script_message_reply_return_error_message(reply, r.error.c_str());
        return;
    }
    std::string json = r.value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_string(ctx, json.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// The whole string, NUL bytes included: a command name is matched as sent.
std::string object_string(JSCValue* message, const char* key) {
    JSCValue* v = jsc_value_object_get_property(message, key);
    std::string out;
    if (v && jsc_value_is_string(v)) {
        if (GBytes* bytes = jsc_value_to_string_as_bytes(v)) {
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            if (data) out.assign(data, size);
            g_bytes_unref(bytes);
        }
    }
    if (v) g_object_unref(v);
    return out;
}

bool object_flag(JSCValue* message, const char* key) {
    JSCValue* v = jsc_value_object_get_property(message, key);
    bool out = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
    if (v) g_object_unref(v);
    return out;
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    WebKitWebView* view = shell().view;
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // Only the application's own page may call the host.
    if (!uri || !is_app_uri(uri)) {
        webkit_script_message_reply_return_error_message(reply, "Refused: the calling page is not part of the application");
        return TRUE;
    }
    if (!jsc_value_is_object(message)) {
        webkit_script_message_reply_return_error_message(reply, "Malformed invoke");
        return TRUE;
    }

    if (object_flag(message, "events")) {
        emitter().pull(reply, jsc_value_get_context(message), object_string(message, "page"));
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
    webkit_script_message_reply_ref(reply);
    JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    invoke.respond = [reply, ctx](Reply r) {
        // Answers from worker threads are carried to the main thread first.
        on_main_thread([reply, ctx, r = std::move(r)] {
            answer(reply, ctx, r);
            webkit_script_message_reply_unref(reply);
            g_object_unref(ctx);
        });
    };
    std::string name = invoke.name;
    if (!shell().handlers.command(invoke)) {
        webkit_script_message_reply_return_error_message(reply, unknown_command_text(name).c_str());
        webkit_script_message_reply_unref(reply);
        g_object_unref(ctx);
    }
    return TRUE;
}

// ---- Navigation ----------------------------------------------------------

void open_externally(const char* uri) {
    std::string error;
    if (!spawn_detached({"xdg-open", uri}, error)) g_warning("cannot open %s: %s", uri, error.c_str());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                      (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;

    if (uri && new_window && webkit_navigation_action_is_user_gesture(action) && is_external_link(uri)) {
        open_externally(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !is_app_uri(uri)) {
        // The view never leaves the embedded interface and opens no second view.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // The interface asks for no device or notification access.
    webkit_permission_request_deny(request);
    return TRUE;
}

// ---- A lost page process -------------------------------------------------

// Shown instead of reloading once the page process keeps dying, so that a
// page that crashes its process does not restart it for ever.
constexpr const char* kCrashPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Borvane Studio</title>
<style>body{font-family:sans-serif;margin:4em;color:#1e293b}a{display:inline-block;margin-top:1.5em;
padding:.5em 1.2em;border-radius:6px;background:#1e3a8a;color:#fff;text-decoration:none}</style></head>
<body data-page-process-lost>
<h1>界面多次意外退出</h1>
<p>终端中运行的程序（如有）已停止。</p>
<p>The interface stopped unexpectedly several times. Any program running in the terminal was stopped.</p>
<a id="reload" href="borvane://localhost/index.html">重新加载 / Reload</a>
</body></html>)";

constexpr int kCrashesBeforePause = 3;
constexpr auto kCrashSpan = std::chrono::seconds(60);

std::string start_uri() { return std::string(kAppOrigin) + "/" + std::string(app::kMainWindow.start_page); }

// The page's process ended (crashed, killed, out of memory). What the page
// believed about the terminal went with it, and a reloaded page starts from
// nothing running: a program left running there could be neither seen nor
// stopped, so it is stopped here, as when the window closes.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    g_warning("the page process ended (reason %d); reloading the interface", static_cast<int>(reason));
    if (shell().handlers.page_lost) shell().handlers.page_lost();

    static std::deque<std::chrono::steady_clock::time_point> crashes;
    const auto now = std::chrono::steady_clock::now();
    crashes.push_back(now);
    while (now - crashes.front() > kCrashSpan) crashes.pop_front();
    const bool pause = crashes.size() >= kCrashesBeforePause;
    // Loading from inside the signal would race the view's own clean-up.
    g_idle_add(pause ? +[](gpointer) -> gboolean {
        if (shell().view) webkit_web_view_load_html(shell().view, kCrashPage, std::string(kAppOrigin).append("/").c_str());
        return G_SOURCE_REMOVE;
    }
                     : +[](gpointer) -> gboolean {
                           if (shell().view) webkit_web_view_load_uri(shell().view, start_uri().c_str());
                           return G_SOURCE_REMOVE;
                       },
               nullptr);
}

// ---- Window --------------------------------------------------------------

std::string data_folder(const char* xdg_var, const char* home_suffix) {
    const char* base = std::getenv(xdg_var);
    std::string folder = base && *base ? std::string(base) : std::string(g_get_home_dir()) + home_suffix;
    return folder + "/" + std::string(app::kPackageName);
}

WebKitWebContext* make_context() {
    std::string data = data_folder("XDG_DATA_HOME", "/.local/share");
    std::string cache = data_folder("XDG_CACHE_HOME", "/.cache");
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    return ctx;
}

WebKitWebView* make_view(WebKitWebContext* ctx) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::borvane", G_CALLBACK(on_invoke), nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                              "is-controlled-by-automation", shell().automation ? TRUE : FALSE,
                                              nullptr));
    g_object_unref(ucm);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The interface is forms and a text terminal: nothing needs the GPU. With
    // accelerated compositing on software GL (no GPU, X virtual frame
    // buffers, some remote desktops) WebKit 2.50 never presents a frame after
    // the first one and the window stays blank.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) { emitter().reset(); }),
                     nullptr);
    // A close request of the page (or of an automation session) ends the window.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {
                         if (shell().window) gtk_widget_destroy(shell().window);
                     }),
                     nullptr);
    // Reloads the interface when its process is lost.
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    return view;
}

void set_window_icon(GtkWindow* window) {
    auto pixels = app::window_icon_rgba();
    const int n = app::kWindowIconSize;
    if (pixels.size() != static_cast<std::size_t>(n * n * 4)) return;
    GBytes* bytes = g_bytes_new_static(pixels.data(), pixels.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, n, n, n * 4);
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
}

void on_destroy(GtkWidget*, gpointer) {
    shell().view = nullptr;
    shell().window = nullptr;
    emitter().close();
    if (shell().handlers.window_event) shell().handlers.window_event(WindowEvent::Destroyed);
    gtk_main_quit();
}

bool make_window(WebKitWebContext* ctx, std::string& error) {
    const auto& w = app::kMainWindow;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) {
        error = "the window could not be created";
        return false;
    }
    std::string title(w.title);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_widget_set_name(window, std::string(w.label).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), w.resizable);
    set_window_icon(GTK_WINDOW(window));

    WebKitWebView* view = make_view(ctx);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    shell().window = window;
    shell().view = view;
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);

    webkit_web_view_load_uri(view, start_uri().c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return true;
}

// ---- Automation (end-to-end tests only) -----------------------------------

void enable_automation(WebKitWebContext* ctx) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, std::string(app::kPackageName).c_str());
                         webkit_application_info_set_version(info, 0, 2, 1);
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                                              return shell().view;
                                          }),
                                          nullptr);
                     }),
                     nullptr);
}

// ---- One instance per data folder ----------------------------------------

void present_window() {
    GtkWidget* window = shell().window;
    if (!window) return;
    GdkWindow* gdk = gtk_widget_get_window(window);
    // A window manager that prevents focus stealing honours a real time stamp.
    if (gdk && GDK_IS_X11_WINDOW(gdk))
        gtk_window_present_with_time(GTK_WINDOW(window), gdk_x11_get_server_time(gdk));
    else
        gtk_window_present(GTK_WINDOW(window));
}

// Ends this start when another program already runs on the same data folder
// (after asking it to show its window). A restarted program waits for the
// one it replaces to go away.
void claim_the_data_folder() {
    static InstanceClaim claim;
    claim = claim_instance(data_folder("XDG_DATA_HOME", "/.local/share"), std::chrono::seconds(15));
    switch (claim.outcome) {
        case InstanceClaim::Outcome::Forwarded:
            std::exit(0);
        case InstanceClaim::Outcome::NoAnswer:
            std::fprintf(stderr, "Borvane Studio is already running: %s\n", claim.note.c_str());
            std::exit(1);
        case InstanceClaim::Outcome::First:
            break;
    }
    if (!claim.note.empty()) g_warning("running without the single-instance guard: %s", claim.note.c_str());
    if (claim.listener) {
        g_unix_fd_add(
            claim.listener.get(), G_IO_IN,
            [](gint fd, GIOCondition, gpointer) -> gboolean {
                answer_instance_requests(fd, present_window);
                return G_SOURCE_CONTINUE;
            },
            nullptr);
    }
}

}  // namespace

std::shared_ptr<EventSink> shell_events() {
    static std::shared_ptr<EventSink> sink(&emitter(), [](EventSink*) {});
    return sink;
}

void shell_run(ShellHandlers handlers, int, char**) {
    shell().handlers = std::move(handlers);
    // The host takes no command-line option, so GTK is given none to obey
    // (a --display or --gtk-module would otherwise redirect or extend it).
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Failed to initialize the window system back end (GTK): no usable display\n");
        std::fflush(stderr);
        std::abort();
    }
    claim_the_data_folder();
    const char* automation = std::getenv("BORVANE_STUDIO_AUTOMATION");
    shell().automation = automation && std::string(automation) == "1";

    WebKitWebContext* ctx = make_context();
    if (!ctx) {
        std::fprintf(stderr, "Failed to run the application: the web context could not be created\n");
        std::abort();
    }
    if (shell().automation) enable_automation(ctx);

    std::string error;
    if (!make_window(ctx, error)) {
        std::fprintf(stderr, "Failed to set up the application: %s\n", error.c_str());
        std::abort();
    }
    gtk_main();
    std::exit(0);
}

}  // namespace borvane
