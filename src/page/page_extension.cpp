// Loaded by WebKit into the page's web process. It reads the host's event
// batches from the socket the host hands it and gives each to the page's
// deliver function (see core/page_channel.hpp), so that nothing but the two
// ends of one socket stands between the host and the page: no port, and no
// process in between.
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/page_channel.hpp"

namespace {

using namespace borvane;

constexpr const char* kAppPagePrefix = "borvane://localhost/";
constexpr const char* kLinkKey = "borvane-page-link";
constexpr std::size_t kReadSize = 256 * 1024;
// WebKit runs its messages and timers in this process at this priority: the
// socket takes its turn beside them, not before them.
constexpr int kPriority = G_PRIORITY_HIGH_IDLE;

// One page's end of the host's socket, and the document it delivers to.
struct Link {
    WebKitWebPage* page = nullptr;
    JSCContext* document = nullptr;  // the main frame's newest document
    int fd = -1;
    guint watch = 0;
    std::string read;  // bytes read and not yet delivered
    std::vector<char> buffer = std::vector<char>(kReadSize);
    bool with_page = false;   // a batch is with the page's listeners
    unsigned generation = 0;  // moves on when a batch given out can no longer be taken
};

// What a batch's "taken" function answers to; the page's script may call it
// after the page's link is gone.
struct Delivery {
    std::weak_ptr<Link> link;
    unsigned generation;
};

void forget_delivery(Link& l) {
    l.with_page = false;
    ++l.generation;
}

void disconnect(Link& l) {
    if (l.watch) g_source_remove(l.watch);
    l.watch = 0;
    if (l.fd >= 0) ::close(l.fd);
    l.fd = -1;
    l.read.clear();
    forget_delivery(l);
}

bool is_app_page(WebKitWebPage* page) {
    const char* uri = webkit_web_page_get_uri(page);
    return uri && std::strncmp(uri, kAppPagePrefix, std::strlen(kAppPagePrefix)) == 0;
}

// A page's link lives as long as the page.
std::shared_ptr<Link>* link_of(WebKitWebPage* page) {
    return static_cast<std::shared_ptr<Link>*>(g_object_get_data(G_OBJECT(page), kLinkKey));
}

std::shared_ptr<Link> shared(Link& l) { return *link_of(l.page); }

void deliver_next(Link& l);

void on_taken(gpointer data) {
    const auto* d = static_cast<Delivery*>(data);
    const auto link = d->link.lock();
    if (!link) return;
    Link& l = *link;
    if (d->generation != l.generation || !l.with_page) return;
    forget_delivery(l);
    if (::send(l.fd, &kPageTakenByte, 1, MSG_NOSIGNAL) != 1) {
        disconnect(l);
        return;
    }
    deliver_next(l);
}

// Gives the page the batch read, if it is whole and the page has taken the
// one before.
void deliver_next(Link& l) {
    if (l.with_page || !l.document || l.read.size() < kPageFrameHead || !is_app_page(l.page)) return;
    std::uint32_t size = 0;
    std::memcpy(&size, l.read.data(), kPageFrameHead);
    const std::size_t whole = kPageFrameHead + size;
    if (l.read.size() < whole) return;

    JSCValue* deliver = jsc_context_get_value(l.document, kPageDeliverFunction);
    if (!jsc_value_is_function(deliver)) {
        g_object_unref(deliver);
        return;  // the document's bridge is not there yet; it asks for a new socket once it is
    }
    GBytes* bytes = g_bytes_new(l.read.data() + kPageFrameHead, size);
    l.read.erase(0, whole);
    JSCValue* batch = jsc_value_new_string_from_bytes(l.document, bytes);
    g_bytes_unref(bytes);
    l.with_page = true;
    JSCValue* taken = jsc_value_new_function(
        l.document, nullptr, G_CALLBACK(on_taken), new Delivery{shared(l), l.generation},
        [](gpointer d) { delete static_cast<Delivery*>(d); }, G_TYPE_NONE, 0);
    if (JSCValue* r = jsc_value_function_call(deliver, JSC_TYPE_VALUE, batch, JSC_TYPE_VALUE, taken, G_TYPE_NONE))
        g_object_unref(r);
    g_object_unref(taken);
    g_object_unref(batch);
    g_object_unref(deliver);
}

gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    Link& l = *static_cast<Link*>(data);
    const ssize_t n = ::recv(fd, l.buffer.data(), l.buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
        l.read.append(l.buffer.data(), static_cast<std::size_t>(n));
        deliver_next(l);
        return G_SOURCE_CONTINUE;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    // The host closed its end: it hands a new one when the page asks again.
    l.watch = 0;
    disconnect(l);
    return G_SOURCE_REMOVE;
}

// The host's new socket replaces any before it. One the page cannot take
// is answered as not handled.
gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kPageChannelMessage) != 0) return FALSE;
    Link& l = *static_cast<Link*>(data);
    disconnect(l);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    const int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
    if (fd < 0) return FALSE;
    if (!is_app_page(page)) {
        ::close(fd);
        return FALSE;
    }
    l.fd = fd;
    l.watch = g_unix_fd_add_full(kPriority, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                                 &l, nullptr);
    webkit_user_message_send_reply(message, webkit_user_message_new(kPageChannelMessage, nullptr));
    return TRUE;
}

// A new document in the main frame: a batch the one before it still holds
// will not be taken by this one.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    auto* link = link_of(page);
    if (!link) return;
    Link& l = **link;
    if (l.document) g_object_unref(l.document);
    l.document = webkit_frame_get_js_context_for_script_world(frame, world);
    forget_delivery(l);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    auto* link = new std::shared_ptr<Link>(std::make_shared<Link>());
    (*link)->page = page;
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), link->get());
    g_object_set_data_full(G_OBJECT(page), kLinkKey, link, [](gpointer data) {
        auto* link = static_cast<std::shared_ptr<Link>*>(data);
        disconnect(**link);
        if ((*link)->document) g_object_unref((*link)->document);
        delete link;
    });
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
