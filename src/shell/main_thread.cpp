/*
 * Runs a function on the thread that owns a GLib main context, where a null context means the
 * default one.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

#include <utility>

namespace borvane {

void on_main_thread(std::function<void()> fn) { on_context_thread(nullptr, std::move(fn)); }

void on_context_thread(GMainContext* context, std::function<void()> fn) {
    // The function must outlive this call, so it goes on the heap; the destroy callback frees it
    // once it has run.
    auto* heap = new std::function<void()>(std::move(fn));
    // Runs the function at once if the caller already owns the context, otherwise queues it there.
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// True only on a thread that currently owns the default context.
bool on_main_thread_now() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace borvane
