#include "shell/events.hpp"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "core/page_channel.hpp"
#include "shell/gobject_ref.hpp"
#include "shell/main_thread.hpp"
#include "util/errors.hpp"

namespace borvane {

// The serving side: a thread of its own with its own main context, from the
// page's first ask to the end of the process.
struct ShellEmitter::Server {
    explicit Server(EventQueue& q) : queue(q) {}

    EventQueue& queue;
    GMainContext* context = g_main_context_new();

    // The serving thread only: the host's end of the page's newest socket.
    int page = -1;
    GSource* watch = nullptr;

    void disconnect() {
        if (watch) {
            g_source_destroy(watch);
            g_source_unref(watch);
            watch = nullptr;
        }
        if (page >= 0) ::close(page);
        page = -1;
        // A batch sent before went to a socket that is gone.
        queue.finished();
    }

    void connect(int fd) {
        disconnect();
        page = fd;
        watch = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(watch, G_SOURCE_FUNC(on_readable), this, nullptr);
        g_source_attach(watch, context);
        send();
    }

    // Sends the next batch, if one waits and the page has taken the last.
    void send() {
        if (page < 0) return;
        auto batch = queue.take_batch();
        if (!batch) return;
        const auto size = static_cast<std::uint32_t>(batch->size());
        char head[kPageFrameHead];
        static_assert(sizeof size == kPageFrameHead);
        std::memcpy(head, &size, sizeof size);
        batch->insert(0, head, sizeof head);
        // The page takes batches one at a time, so the socket's buffer
        // always has room for this one; a page whose process is gone makes
        // the write fail, and its end reads as closed next.
        std::size_t at = 0;
        while (at < batch->size()) {
            const ssize_t n = ::send(page, batch->data() + at, batch->size() - at, MSG_NOSIGNAL);
            if (n > 0) at += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else return;
        }
    }

    // The page has taken the batch sent last, or its end is closed.
    static gboolean on_readable(gint, GIOCondition, gpointer self) {
        auto* server = static_cast<Server*>(self);
        char taken[16];
        const ssize_t n = ::recv(server->page, taken, sizeof taken, MSG_DONTWAIT);
        if (n > 0) {
            if (std::memchr(taken, kPageTakenByte, static_cast<std::size_t>(n))) {
                server->queue.finished();
                server->send();
            }
            return G_SOURCE_CONTINUE;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
        server->disconnect();
        return G_SOURCE_REMOVE;
    }

    void serve() {
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);  // to the end of the process
    }
};

void ShellEmitter::emit(std::string_view event, std::string payload_json) {
    wake(queue_.push(event, std::move(payload_json)));
}

void ShellEmitter::emit_for_session(std::string_view event, std::string payload_json,
                                    std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                                    std::uint64_t session) {
    if (generation->load() != session) return;
    wake(queue_.push(event, std::move(payload_json), std::move(generation), session));
}

void ShellEmitter::emit_text_for_session(std::string_view event, std::string text,
                                         std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                                         std::uint64_t session) {
    if (generation->load() != session) return;
    wake(queue_.push_text(event, std::move(text), !on_main_thread_now(), std::move(generation), session));
}

void ShellEmitter::connect_page(WebKitWebView* view, std::function<void(Reply)> done) {
    std::call_once(started_, [this] {
        auto* server = new Server(queue_);  // lives as long as the process
        std::thread([server] { server->serve(); }).detach();
        server_.store(server);
    });
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        done(Reply::failure("Could not make the page's event socket: " + os_error_text(errno)));
        return;
    }
    Server* server = server_.load();
    const int host_end = ends[0];
    on_context_thread(server->context, [server, host_end] { server->connect(host_end); });
    // The list takes the page's end and closes it once the message is gone.
    auto fds = GObjectRef<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&ends[1], 1));
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kPageChannelMessage, nullptr, fds.get());
    // The page extension answers once it reads the socket; without it, no
    // event would ever reach the page.
    webkit_web_view_send_message_to_page(
        view, message, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(Reply)>> done(static_cast<std::function<void(Reply)>*>(data));
            GError* error = nullptr;
            auto answer = GObjectRef<WebKitUserMessage>::adopt(
                webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error));
            if (!answer) {
                (*done)(Reply::failure(
                    fmt::format("The page's event socket was not taken: {}", error ? error->message : "no answer")));
                if (error) g_error_free(error);
                return;
            }
            (*done)(Reply::success(true));
        },
        new std::function<void(Reply)>(std::move(done)));
}

void ShellEmitter::close() { queue_.close(); }

// Until the page first asks there is nobody to send to: the events wait, and
// its socket's arrival sends them.
void ShellEmitter::wake(bool needed) {
    if (!needed) return;
    if (Server* server = server_.load()) on_context_thread(server->context, [server] { server->send(); });
}

ShellEmitter& emitter() {
    static ShellEmitter* e = new ShellEmitter();  // lives as long as the process
    return *e;
}

}  // namespace borvane
