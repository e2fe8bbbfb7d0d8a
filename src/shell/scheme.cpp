/*
 * Serves the embedded interface files under the application's scheme and keeps the web view on
 * them. register_app_scheme connects serve_request, which answers each request from
 * serve_embedded, and marks the scheme secure and CORS-enabled. install_navigation_policy connects
 * the view's decide-policy, create and permission-request signals. A navigation is first offered
 * to the crash page, then a user-opened new-window link goes to xdg-open, and only loads of the
 * application's own URIs are allowed.
 */
#include "shell/scheme.hpp"

#include <optional>
#include <string>
#include <utility>

#include "shell/app_uri.hpp"
#include "shell/crash_page.hpp"
#include "shell/embedded_files.hpp"
#include "shell/gobject_ref.hpp"
#include "util/spawn_detached.hpp"

namespace borvane {

namespace {

// ---- Embedded files ------------------------------------------------------

void serve_request(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    // A bare request has the path "" or "/" and gets index.html.
    if (path.empty() || path == "/") path = "/index.html";
    // Only the application's own origin is served: another host name is
    // another origin, with its own storage and no claim on these files.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedFile> file;
    // Another origin and a path with no embedded file are answered alike: 404 with a plain-text
    // "Not Found" body.
    if (uri && is_app_uri(uri)) file = serve_embedded(path);

    std::string body = file ? std::move(file->bytes) : std::string("Not Found");
    std::string type = file ? file->content_type : std::string("text/plain");
    auto bytes = bytes_taking(std::move(body));
    // The body moves into a GBytes; the memory stream reads from it, and its size gives the
    // response length.
    auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));

    auto response = GObjectRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), file ? 200 : 404, file ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    // Module scripts are fetched in CORS mode, even from our own origin.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---- Navigation ----------------------------------------------------------

void open_externally(const char* uri) {
    std::string error;
    // A failure to spawn is only logged; the navigation is ignored either way.
    if (!spawn_detached({"xdg-open", uri}, error)) g_warning("cannot open %s: %s", uri, error.c_str());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // When take_crash_page_stop claims the URI, the load is dropped before any other rule applies.
    if (uri && take_crash_page_stop(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    // A Ctrl- or Shift-click counts as asking for a new window, as does a target that opens one.
    bool new_window =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;

    // Only a link the user acted on is handed to the desktop; a script opening a window gets no
    // external opener.
    if (uri && new_window && webkit_navigation_action_is_user_gesture(action) && is_external_link(uri)) {
        open_externally(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Everything else outside the app's URIs is dropped, including a plain click on an external
    // link.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !is_app_uri(uri)) {
        // The view never leaves the embedded interface and opens no second view.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // TRUE tells WebKit the decision was made here; other decision types returned FALSE above and
    // keep WebKit's default.
    webkit_policy_decision_use(decision);
    return TRUE;
}

// Returning null refuses to create the new view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // The interface asks for no device or notification access.
    webkit_permission_request_deny(request);
    return TRUE;
}

}  // namespace

void register_app_scheme(WebKitWebContext* ctx) {
    std::string scheme(kAppScheme);
    // No user data and no destroy notify: serve_request keeps no state.
    webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void install_navigation_policy(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace borvane
