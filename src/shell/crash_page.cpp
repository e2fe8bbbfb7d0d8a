#include "shell/crash_page.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <utility>

#include "core/invoke.hpp"
#include "shell/app_uri.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell_state.hpp"

namespace borvane {

namespace {

std::string escaped(std::string_view text) {
    gchar* e = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string out(e);
    g_free(e);
    return out;
}

bool showing_crash_page() {
    WebKitWebView* view = shell_state().view;
    const gchar* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && kCrashPageUri == uri;
}

// Asks the host's own command table, as the page would, and hands the answer
// to `then` on the main thread.
void ask_host(const char* name, nlohmann::json args, std::function<void(const Reply&)> then) {
    if (!shell_state().handlers.command) return;
    Invoke invoke;
    invoke.name = name;
    invoke.args = std::move(args);
    invoke.respond = [then = std::move(then)](Reply r) { on_main_thread([then, r = std::move(r)] { then(r); }); };
    shell_state().handlers.command(invoke);
}

}  // namespace

std::optional<CrashPageRun> crash_page_run(const Json& current_run) {
    if (!current_run.is_object()) return std::nullopt;
    CrashPageRun found;
    auto run = current_run.find("run");
    if (run != current_run.end() && run->is_string()) {
        // The interface's description of its run, kept by the host as text.
        auto tag = nlohmann::json::parse(run->get<std::string>(), nullptr, false);
        if (tag.is_object() && tag.contains("title") && tag["title"].is_string()) found.title = tag["title"];
    }
    auto code = current_run.find("exit_code");
    if (code != current_run.end()) {
        found.ended = true;
        if (code->is_number_integer()) found.exit_code = code->get<long long>();
    }
    return found;
}

std::string crash_page_html(const std::optional<CrashPageRun>& run) {
    std::string html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Borvane Studio</title>
<style>body{font-family:sans-serif;margin:3em 4em;color:#1e293b}
.run{margin:1.5em 0;padding:1em 1.5em;border:1px solid #fecaca;border-radius:10px;background:#fef2f2}
.run.ended{border-color:#cbd5e1;background:#f8fafc}
.title{font-size:1.2em;font-weight:bold;overflow-wrap:anywhere}
.end{font-weight:bold}
a{display:inline-block;margin-top:1em;padding:.5em 1.2em;border-radius:6px;background:#1e3a8a;color:#fff;
text-decoration:none}
a#stop{background:#e11d48;padding:.7em 1.6em;font-size:1.15em;font-weight:bold}</style></head>
<body data-page-process-lost>
<h1>界面多次意外退出</h1>
<p>The interface stopped unexpectedly several times.</p>
)";
    const std::string title =
        run && !run->title.empty() ? "<p class=\"title\" data-run-title>" + escaped(run->title) + "</p>\n" : "";
    if (run && run->ended) {
        html += "<div class=\"run ended\" data-run-ended>\n";
        html += title;
        if (run->exit_code) {
            const std::string code = std::to_string(*run->exit_code);
            html += "<p class=\"end\" data-exit-code=\"" + code + "\">终端中的程序已结束，退出码 " + code +
                    "。<br>The program in the terminal has ended with exit status " + code + ".</p>\n";
        } else {
            html += "<p class=\"end\">终端中的程序已结束。<br>The program in the terminal has ended.</p>\n";
        }
        html += "</div>\n<p>它的输出和结束状态都已保留：重新加载界面即可查看。</p>\n"
                "<p>Its output and its end are kept: reload the interface to see them.</p>\n";
    } else if (run) {
        html += "<div class=\"run\" data-running-run>\n<p>终端中的程序仍在运行 / Still running in the terminal:</p>\n";
        html += title;
        html += "<a id=\"stop\" href=\"" + std::string(kCrashStopUri) + "\">停止运行 / Stop the run</a>\n</div>\n";
        html += "<p>重新加载界面即可查看它；关闭窗口也会停止它。</p>\n"
                "<p>Reload the interface to see it; closing the window stops it too.</p>\n";
    } else {
        html += "<p data-nothing-running>终端中没有正在运行的程序。</p>\n"
                "<p>No program is running in the terminal.</p>\n";
    }
    html += "<a id=\"reload\" href=\"" + std::string(kStartPage) + "\">重新加载 / Reload</a>\n</body></html>\n";
    return html;
}

void show_crash_page() {
    // The run's output stays kept for the interface that a reload brings back.
    ask_host("pty_current_run", {{"takeOutput", false}}, [](const Reply& r) {
        WebKitWebView* view = shell_state().view;
        if (!view) return;
        // Not knowing what runs, the page offers the stop all the same: a
        // stop with nothing running does no harm, a missing one might.
        const std::optional<CrashPageRun> run = r.ok ? crash_page_run(r.value) : CrashPageRun{};
        webkit_web_view_load_html(view, crash_page_html(run).c_str(), std::string(kCrashPageUri).c_str());
    });
}

void refresh_crash_page() {
    if (showing_crash_page()) show_crash_page();
}

bool take_crash_page_stop(std::string_view uri) {
    if (uri != kCrashStopUri) return false;
    // Only the plain page's own stop ends the run; the address is never loaded.
    // A run that has ended meanwhile keeps its output and its end for the
    // interface a reload brings back.
    if (showing_crash_page()) ask_host("pty_kill", {{"keepEnded", true}}, [](const Reply&) { show_crash_page(); });
    return true;
}

}  // namespace borvane
