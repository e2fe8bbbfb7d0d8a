#include "shell/events.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <future>
#include <thread>
#include <utility>

#include "shell/app_uri.hpp"
#include "shell/gobject_ref.hpp"
#include "shell/main_thread.hpp"

namespace borvane {

namespace {

constexpr const char* kPath = "/events";
// Ends the connection of a document another has taken over from; the page
// does not come back after it.
constexpr gushort kReplaced = 4000;
constexpr std::size_t kReplacedKept = 16;
constexpr const char* kPageName = "borvane-page";

std::string random_key() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
    std::string key;
    for (unsigned char b : bytes) key += fmt::format("{:02x}", b);
    return key;
}

const char* query_value(GHashTable* query, const char* name) {
    return query ? static_cast<const char*>(g_hash_table_lookup(query, name)) : nullptr;
}

}  // namespace

// The socket's side: a thread of its own with its own main context, from the
// first ask for the address to the end of the process.
struct ShellEmitter::Server {
    explicit Server(EventQueue& q) : queue(q) {}

    EventQueue& queue;
    GMainContext* context = g_main_context_new();
    const std::string key = random_key();

    // The serving thread only.
    GObjectRef<SoupWebsocketConnection> current;  // the newest document's connection
    std::string page;                             // its name
    std::deque<std::string> replaced;             // documents it took over from

    // Sends the next batch, if one waits and the page has taken the last.
    void send() {
        if (!current || soup_websocket_connection_get_state(current.get()) != SOUP_WEBSOCKET_STATE_OPEN) return;
        auto batch = queue.take_batch();
        if (!batch) return;
        auto bytes = bytes_taking(std::move(*batch));
        soup_websocket_connection_send_message(current.get(), SOUP_WEBSOCKET_DATA_TEXT, bytes.get());
    }

    // A document connected. A new name is a new document, which takes over;
    // one that was taken over is sent away.
    void connected(SoupWebsocketConnection* conn, const std::string& name) {
        if (std::find(replaced.begin(), replaced.end(), name) != replaced.end()) {
            soup_websocket_connection_close(conn, kReplaced, "replaced");
            return;
        }
        if (name != page) {
            if (!page.empty()) replaced.push_back(page);
            if (replaced.size() > kReplacedKept) replaced.pop_front();
            page = name;
        }
        if (current) soup_websocket_connection_close(current.get(), kReplaced, "replaced");
        current = GObjectRef<SoupWebsocketConnection>::retain(conn);
        // A batch sent before went to a connection that is gone.
        queue.finished();
        send();
    }

    bool key_matches(const char* given) const {
        return given && !key.empty() && std::strlen(given) == key.size() &&
               CRYPTO_memcmp(given, key.data(), key.size()) == 0;
    }

    // Runs before the handshake: without this run's key and a document's
    // name, the connection is refused. The name stays with the request for
    // the connection that follows.
    static void check(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query, gpointer self) {
        const char* name = query_value(query, "page");
        if (!static_cast<Server*>(self)->key_matches(query_value(query, "key")) || !name || !*name) {
            soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
            return;
        }
        g_object_set_data_full(G_OBJECT(msg), kPageName, g_strdup(name), g_free);
    }

    static void on_connection(SoupServer*, SoupServerMessage* msg, const char*, SoupWebsocketConnection* conn,
                              gpointer self) {
        auto* server = static_cast<Server*>(self);
        const auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(msg), kPageName));
        g_object_ref(conn);  // until it closes
        g_signal_connect(conn, "message", G_CALLBACK(on_message), server);
        g_signal_connect(conn, "closed", G_CALLBACK(on_closed), server);
        server->connected(conn, name ? name : "");
    }

    // The page has taken the batch sent last.
    static void on_message(SoupWebsocketConnection* conn, gint type, GBytes* message, gpointer self) {
        auto* server = static_cast<Server*>(self);
        if (conn != server->current.get() || type != SOUP_WEBSOCKET_DATA_TEXT) return;
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
        if (std::string_view(data ? data : "", size) != "next") return;
        server->queue.finished();
        server->send();
    }

    static void on_closed(SoupWebsocketConnection* conn, gpointer self) {
        auto* server = static_cast<Server*>(self);
        if (conn == server->current.get()) server->current.reset();
        g_signal_handlers_disconnect_by_data(conn, self);
        g_object_unref(conn);
    }

    // The serving thread's body: listens on the loopback, says where, then
    // serves until the process ends.
    void serve(std::promise<Reply>& ready) {
        g_main_context_push_thread_default(context);
        auto soup = GObjectRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
        // Compressing a batch only to have it inflated again on the same
        // machine costs more than the batch's copy.
        soup_server_remove_websocket_extension(soup.get(), SOUP_TYPE_WEBSOCKET_EXTENSION_DEFLATE);
        soup_server_add_handler(soup.get(), kPath, check, this, nullptr);
        const std::string origin(kAppOrigin);
        soup_server_add_websocket_handler(soup.get(), kPath, origin.c_str(), nullptr, on_connection, this, nullptr);
        GError* error = nullptr;
        if (key.empty() || !soup_server_listen_local(soup.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            ready.set_value(Reply::failure(fmt::format("Could not open the event socket on the loopback: {}",
                                                       error ? error->message : "no random key")));
            if (error) g_error_free(error);
            return;
        }
        int port = -1;
        GSList* uris = soup_server_get_uris(soup.get());
        if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        ready.set_value(Reply::success(fmt::format("ws://127.0.0.1:{}{}?key={}", port, kPath, key)));
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);  // to the end of the process
    }
};

void ShellEmitter::emit(std::string_view event, std::string payload_json) {
    wake(queue_.push(event, std::move(payload_json), !on_main_thread_now()));
}

void ShellEmitter::emit_for_session(std::string_view event, std::string payload_json,
                                    std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                                    std::uint64_t session) {
    if (generation->load() != session) return;
    wake(queue_.push(event, std::move(payload_json), !on_main_thread_now(), std::move(generation), session));
}

void ShellEmitter::emit_text_for_session(std::string_view event, std::string text,
                                         std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                                         std::uint64_t session) {
    if (generation->load() != session) return;
    wake(queue_.push_text(event, std::move(text), !on_main_thread_now(), std::move(generation), session));
}

Reply ShellEmitter::address() {
    std::call_once(started_, [this] {
        auto* server = new Server(queue_);  // lives as long as the process
        std::promise<Reply> ready;
        auto answer = ready.get_future();
        std::thread([server, ready = std::move(ready)]() mutable { server->serve(ready); }).detach();
        address_ = answer.get();
        if (address_.ok) server_.store(server);
    });
    return address_;
}

void ShellEmitter::close() { queue_.close(); }

// Until the page first connects there is nobody to send to: the events wait,
// and its connecting sends them.
void ShellEmitter::wake(bool needed) {
    if (!needed) return;
    if (Server* server = server_.load()) on_context_thread(server->context, [server] { server->send(); });
}

ShellEmitter& emitter() {
    static ShellEmitter* e = new ShellEmitter();  // lives as long as the process
    return *e;
}

}  // namespace borvane
