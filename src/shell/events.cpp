#include "shell/events.hpp"

#include <algorithm>
#include <utility>

#include "shell/main_thread.hpp"

namespace borvane {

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

void ShellEmitter::pull(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& page) {
    const bool new_document = page != page_;
    if (new_document) {
        if (std::find(replaced_.begin(), replaced_.end(), page) != replaced_.end()) {
            auto stop = GObjectRef<JSCValue>::adopt(jsc_value_new_null(ctx));
            webkit_script_message_reply_return_value(reply, stop.get());
            return;
        }
        if (!page_.empty()) replaced_.push_back(page_);
        if (replaced_.size() > kReplacedKept) replaced_.pop_front();
        page_ = page;
    }
    // The replaced document's ask is ended; the same document asking twice
    // lost its first answer and gets an empty one.
    drop_waiting(new_document);
    waiting_ = ScriptReply::retain(reply);
    context_ = GObjectRef<JSCContext>::retain(ctx);
    queue_.finished();
    send();
}

void ShellEmitter::close() {
    queue_.close();
    drop_waiting(true);
}

void ShellEmitter::reset() {
    drop_waiting(true);
    queue_.finished();
}

void ShellEmitter::wake(bool needed) {
    if (needed) on_main_thread([this] { send(); });
}

// Main thread: answers the page's request with the next batch, if any.
void ShellEmitter::send() {
    if (!waiting_) return;
    auto batch = queue_.take_batch();
    if (!batch) return;
    answer(std::move(*batch));
}

// Answers a waiting request with nothing: an empty batch, or with `stop`
// null, which ends the asking of a document that was replaced.
void ShellEmitter::drop_waiting(bool stop) {
    if (!waiting_) return;
    if (stop) {
        reply_with(GObjectRef<JSCValue>::adopt(jsc_value_new_null(context_.get())));
    } else {
        answer("[]");
    }
}

void ShellEmitter::answer(std::string batch) {
    auto* heap = new std::string(std::move(batch));
    auto bytes = BytesRef::adopt(g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap));
    reply_with(GObjectRef<JSCValue>::adopt(jsc_value_new_string_from_bytes(context_.get(), bytes.get())));
}

void ShellEmitter::reply_with(GObjectRef<JSCValue> value) {
    ScriptReply reply = std::move(waiting_);
    GObjectRef<JSCContext> context = std::move(context_);
    webkit_script_message_reply_return_value(reply.get(), value.get());
}

ShellEmitter& emitter() {
    static ShellEmitter* e = new ShellEmitter();  // lives as long as the process
    return *e;
}

}  // namespace borvane
