// Owners for the reference-counted objects of GLib, GTK and WebKit, so that a
// reference taken in one function and given up in a closure (or on another
// path) is released exactly once, by whoever holds it last.
#pragma once

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

namespace borvane {

// Holds one reference to `T`, released with `Unref`. Move-only.
template <typename T, auto Ref, auto Unref>
class RefOwner {
public:
    RefOwner() = default;
    RefOwner(const RefOwner&) = delete;
    RefOwner& operator=(const RefOwner&) = delete;
    RefOwner(RefOwner&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    RefOwner& operator=(RefOwner&& other) noexcept {
        if (this != &other) reset(std::exchange(other.p_, nullptr));
        return *this;
    }
    ~RefOwner() { reset(); }

    // Takes over a reference the caller holds (not a floating one).
    static RefOwner adopt(T* p) { return RefOwner(p); }
    // Takes a reference of its own to `p`, which stays the caller's too.
    static RefOwner retain(T* p) { return RefOwner(p ? static_cast<T*>(Ref(p)) : nullptr); }

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    void reset(T* p = nullptr) {
        if (T* old = std::exchange(p_, p)) Unref(old);
    }

private:
    explicit RefOwner(T* p) : p_(p) {}
    T* p_ = nullptr;
};

template <typename T>
using GObjectRef = RefOwner<T, g_object_ref, g_object_unref>;

// The page's pending answer: it must be answered once and released on the
// main thread.
using ScriptReply =
    RefOwner<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;

using BytesRef = RefOwner<GBytes, g_bytes_ref, g_bytes_unref>;

// `text` as bytes, without a copy: the bytes own the string from here.
inline BytesRef bytes_taking(std::string text) {
    auto* heap = new std::string(std::move(text));
    return BytesRef::adopt(g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap));
}
using UserScriptRef = RefOwner<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;
using ApplicationInfoRef = RefOwner<WebKitApplicationInfo, webkit_application_info_ref, webkit_application_info_unref>;

}  // namespace borvane
