#include "shell/window.hpp"

#include <gtk/gtk.h>

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "appconfig/app_identity.hpp"
#include "shell/app_uri.hpp"
#include "shell/bridge.hpp"
#include "shell/crash_page.hpp"
#include "shell/events.hpp"
#include "shell/gobject_ref.hpp"
#include "shell/page_extension.hpp"
#include "shell/scheme.hpp"
#include "shell/shell_state.hpp"
#include "shell/single_instance.hpp"
#include "util/paths.hpp"

namespace borvane {

namespace {

// ---- Rendering workaround ------------------------------------------------

// The interface is forms and a text terminal: nothing needs the GPU. With
// accelerated compositing on software GL (no GPU, X virtual frame buffers,
// some remote desktops) WebKitGTK 2.50 never presents a frame after the first
// one and the window stays blank. This can go once the WebKitGTK the program
// runs on keeps presenting frames with compositing on under Mesa's software
// renderer (llvmpipe): remove the call, then open the window on an X virtual
// frame buffer, move to another step and look at a screenshot.
void work_around_blank_window(WebKitSettings* settings) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// ---- A lost page process -------------------------------------------------

constexpr int kCrashesBeforePause = 3;
constexpr auto kCrashSpan = std::chrono::seconds(60);

std::string start_uri() { return std::string(kAppOrigin) + "/" + std::string(app::kMainWindow.start_page); }

// The page's process ended (crashed, killed, out of memory). A program in
// the terminal is left running (a crash must not end hours of training): the
// reloaded page asks the host what runs (pty_current_run) and shows it.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    g_warning("the page process ended (reason %d); reloading the interface", static_cast<int>(reason));
    shell_state().page_gone();
    if (shell_state().handlers.window_event) shell_state().handlers.window_event(WindowEvent::PageLost);

    static std::deque<std::chrono::steady_clock::time_point> crashes;
    const auto now = std::chrono::steady_clock::now();
    crashes.push_back(now);
    while (now - crashes.front() > kCrashSpan) crashes.pop_front();
    const bool pause = crashes.size() >= kCrashesBeforePause;
    // Loading from inside the signal would race the view's own clean-up. So
    // that a page which crashes its process does not restart it for ever,
    // repeated losses get the plain page, which still shows the running
    // program and stops it.
    g_idle_add(pause ? +[](gpointer) -> gboolean {
        show_crash_page();
        return G_SOURCE_REMOVE;
    }
                     : +[](gpointer) -> gboolean {
                           if (shell_state().view) webkit_web_view_load_uri(shell_state().view, start_uri().c_str());
                           return G_SOURCE_REMOVE;
                       },
               nullptr);
}

// ---- Window --------------------------------------------------------------

// The program's folder in a per-user folder (see user_folder); GLib's home
// where no absolute folder is found.
std::string data_folder(const char* xdg_var, const char* home_suffix) {
    const std::string base = user_folder(xdg_var, home_suffix).value_or(join_path(g_get_home_dir(), home_suffix));
    return join_path(base, app::kPackageName);
}

WebKitWebView* make_view(WebKitWebContext* ctx) {
    auto ucm = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    install_bridge(ucm.get());

    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm.get(),
                                     "is-controlled-by-automation", shell_state().automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    work_around_blank_window(settings);

    install_navigation_policy(view);
    // A close request of the page (or of an automation session) ends the window.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {
                         if (shell_state().window) gtk_widget_destroy(shell_state().window);
                     }),
                     nullptr);
    // Reloads the interface when its process is lost.
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_STARTED) shell_state().page_gone();
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         const gchar* uri = webkit_web_view_get_uri(v);
                         shell_state().page_up = uri && start_uri() == uri;
                     }),
                     nullptr);
    return view;
}

void set_window_icon(GtkWindow* window) {
    auto pixels = app::window_icon_rgba();
    const int n = app::kWindowIconSize;
    if (pixels.size() != static_cast<std::size_t>(n * n * 4)) return;
    auto bytes = BytesRef::adopt(g_bytes_new_static(pixels.data(), pixels.size()));
    auto icon =
        GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, n, n, n * 4));
    gtk_window_set_icon(window, icon.get());
}

// The window's close button (or the window manager's close) while a program
// runs in the terminal: the page decides, since only it knows whether a
// recording or a training would be lost and can ask. Without an interface
// that can answer (reloading, the plain page after repeated crashes, a page
// that hangs, a page that never said it hears the close or that no event
// reaches) the window closes as always, and its end stops the program.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
    ShellState& s = shell_state();
    if (!s.page_up || !s.view || !webkit_web_view_get_is_web_process_responsive(s.view)) return FALSE;
    if (!s.page_hears_close()) return FALSE;
    if (!s.handlers.terminal_busy || !s.handlers.terminal_busy()) return FALSE;
    emitter().emit(kWindowCloseRequested, "null");
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer) {
    shell_state().view = nullptr;
    shell_state().window = nullptr;
    emitter().close();
    if (shell_state().handlers.window_event) shell_state().handlers.window_event(WindowEvent::Destroyed);
    gtk_main_quit();
}

// ---- One instance per data folder ----------------------------------------

void present_window() {
    GtkWidget* window = shell_state().window;
    if (!window) return;
    GdkWindow* gdk = gtk_widget_get_window(window);
    // A window manager that prevents focus stealing honours a real time stamp.
    if (gdk && GDK_IS_X11_WINDOW(gdk)) gtk_window_present_with_time(GTK_WINDOW(window), gdk_x11_get_server_time(gdk));
    else gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

void shell_close_window() {
    // Not from inside the call: its answer still has to reach the page.
    g_idle_add(
        [](gpointer) -> gboolean {
            if (shell_state().window) gtk_widget_destroy(shell_state().window);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void claim_the_data_folder() {
    static InstanceClaim claim;
    claim = claim_instance(data_folder("XDG_DATA_HOME", ".local/share"), std::chrono::seconds(15));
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

WebKitWebContext* make_context(std::string& error) {
    // Without the extension the window still opens: the page finds that no
    // event reaches it and says so (see bridge_script.hpp).
    std::string refused;
    const std::string extension = write_page_extension(refused);
    if (extension.empty()) g_warning("the page will receive no events: %s", refused.c_str());
    std::string data = data_folder("XDG_DATA_HOME", ".local/share");
    std::string cache = data_folder("XDG_CACHE_HOME", ".cache");
    auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager.get());
    if (!ctx) {
        error = "the web context could not be created";
        return nullptr;
    }
    register_app_scheme(ctx);
    if (!extension.empty()) webkit_web_context_set_web_extensions_directory(ctx, extension.c_str());
    return ctx;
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
    shell_state().window = window;
    shell_state().view = view;
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);

    webkit_web_view_load_uri(view, start_uri().c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return true;
}

}  // namespace borvane
