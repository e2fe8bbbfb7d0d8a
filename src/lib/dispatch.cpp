#include "lib/dispatch.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "core/args.hpp"
#include "env/env_commands.hpp"
#include "feedback/feedback_commands.hpp"
#include "pty/kill_pty_session.hpp"
#include "pty/pty_commands.hpp"
#include "updater/updater_commands.hpp"
#include "util/task_pool.hpp"

namespace borvane {

namespace {

// Checks are tasks whose identical repeats share runs; a quick check only
// reads the file system and runs in the quick lane. Terminal: the five
// terminal commands, in the order they arrive, on the one worker of their own
// (a stop waits on the child; the window must not).
enum class Runs { Main, Task, Check, QuickCheck, Terminal };

struct CommandEntry {
    std::string_view name;
    Runs runs;
    // Decodes the arguments in table order and runs the body; on an argument
    // error the body does not run.
    Reply (*call)(CommandHost& host, ArgReader& a);
};

// What a restart runs before the process ends.
std::function<void()> stop_terminal(CommandHost& host) {
    return [&host] { stop_pty_session(*host.state().session); };
}

template <typename Body>
Reply checked(ArgReader& a, Body&& body) {
    if (a.failed()) return Reply::failure(a.error());
    return body();
}

const std::array<CommandEntry, 25> kCommands{{
    {"pty_spawn", Runs::Terminal,
     [](CommandHost& h, ArgReader& a) {
         auto command = a.text("command");
         auto args = a.text_list("args");
         auto cwd = a.optional_text("cwd");
         auto rows = a.u16("rows");
         auto cols = a.u16("cols");
         auto run = a.optional_text("run");
         auto interactive = a.optional_flag("interactive").value_or(false);
         return checked(a, [&] {
             return pty_spawn(h.events(), *h.state().session, command, args, cwd, rows, cols, run, interactive);
         });
     }},
    {"pty_write", Runs::Terminal,
     [](CommandHost& h, ArgReader& a) {
         auto data = a.terminal_keys("data");
         return checked(a, [&] { return pty_write(*h.state().session, data); });
     }},
    {"pty_resize", Runs::Terminal,
     [](CommandHost& h, ArgReader& a) {
         auto rows = a.u16("rows");
         auto cols = a.u16("cols");
         return checked(a, [&] { return pty_resize(*h.state().session, rows, cols); });
     }},
    {"pty_kill", Runs::Terminal,
     [](CommandHost& h, ArgReader& a) {
         auto keep_ended = a.optional_flag("keepEnded").value_or(false);
         return checked(a, [&] { return pty_kill(*h.state().session, keep_ended); });
     }},
    {"pty_is_running", Runs::Terminal, [](CommandHost& h, ArgReader&) { return pty_is_running(*h.state().session); }},
    {"pty_current_run", Runs::Terminal,
     [](CommandHost& h, ArgReader& a) {
         auto take_output = a.optional_flag("takeOutput").value_or(true);
         return checked(a, [&] { return pty_current_run(h.events(), *h.state().session, take_output); });
     }},
    {"cmd_detect_workspace_env", Runs::QuickCheck, [](CommandHost&, ArgReader&) { return cmd_detect_workspace_env(); }},
    {"cmd_scan_serial_ports", Runs::QuickCheck, [](CommandHost&, ArgReader&) { return cmd_scan_serial_ports(); }},
    {"cmd_scan_serial_devices", Runs::QuickCheck, [](CommandHost&, ArgReader&) { return cmd_scan_serial_devices(); }},
    {"cmd_checkpoint_exists", Runs::QuickCheck,
     [](CommandHost&, ArgReader& a) {
         auto path = a.text("path");
         return checked(a, [&] { return cmd_checkpoint_exists(path); });
     }},
    {"cmd_output_checkpoints", Runs::QuickCheck,
     [](CommandHost&, ArgReader& a) {
         auto dir = a.text("dir");
         return checked(a, [&] { return cmd_output_checkpoints(dir); });
     }},
    {"cmd_dataset_status", Runs::QuickCheck,
     [](CommandHost&, ArgReader& a) {
         auto repo_id = a.text("repoId");
         return checked(a, [&] { return cmd_dataset_status(repo_id); });
     }},
    {"cmd_get_hardware_status", Runs::Task,
     [](CommandHost&, ArgReader& a) {
         auto pi_ip = a.text("piIp");
         auto left = a.text("leftPort");
         auto right = a.text("rightPort");
         return checked(a, [&] { return cmd_get_hardware_status(pi_ip, left, right); });
     }},
    {"cmd_get_system_info", Runs::Main, [](CommandHost&, ArgReader&) { return cmd_get_system_info(); }},
    {"cmd_check_software_env", Runs::Check,
     [](CommandHost&, ArgReader& a) {
         auto workspace = a.optional_text("workspaceDir");
         auto lerobot = a.optional_text("lerobotDir");
         auto python = a.optional_text("configuredPython");
         return checked(a, [&] { return cmd_check_software_env(workspace, lerobot, python); });
     }},
    {"cmd_git_fetch_origin", Runs::Check,
     [](CommandHost&, ArgReader& a) {
         auto lerobot = a.optional_text("lerobotDir");
         return checked(a, [&] { return cmd_git_fetch_origin(lerobot); });
     }},
    {"cmd_check_app_update", Runs::Task,
     [](CommandHost&, ArgReader& a) {
         auto url = a.optional_text("customUrl");
         return checked(a, [&] { return cmd_check_app_update(url); });
     }},
    {"cmd_download_and_install_update", Runs::Main,
     [](CommandHost& h, ArgReader& a) {
         auto url = a.text("downloadUrl");
         auto filename = a.optional_text("filename");
         auto signature = a.optional_text("signature");
         auto version = a.optional_text("version");
         return checked(a,
                        [&] { return cmd_download_and_install_update(h.events(), url, filename, signature, version); });
     }},
    {"cmd_open_installer", Runs::Main,
     [](CommandHost&, ArgReader& a) {
         auto path = a.text("filePath");
         return checked(a, [&] { return cmd_open_installer(path); });
     }},
    {"cmd_get_app_version", Runs::Main, [](CommandHost&, ArgReader&) { return cmd_get_app_version(); }},
    {"cmd_apply_update_and_restart", Runs::Main,
     [](CommandHost& h, ArgReader& a) {
         auto path = a.optional_text("filePath");
         return checked(a, [&] { return cmd_apply_update_and_restart(stop_terminal(h), path); });
     }},
    {"cmd_restart_app", Runs::Main, [](CommandHost& h, ArgReader&) { return cmd_restart_app(stop_terminal(h)); }},
    {"cmd_submit_feedback_report", Runs::Task,
     [](CommandHost&, ArgReader& a) {
         auto payload = a.raw("payload");
         return checked(a, [&] { return cmd_submit_feedback_report(payload); });
     }},
    {"cmd_close_window", Runs::Main,
     [](CommandHost& h, ArgReader&) {
         h.close_window();
         return Reply::success();
     }},
    {"cmd_open_file_folder", Runs::Main,
     [](CommandHost&, ArgReader& a) {
         auto path = a.text("filePath");
         return checked(a, [&] { return cmd_open_file_folder(path); });
     }},
}};

// A body that throws must neither end the program nor leave the page's call
// unanswered: the throw becomes the command's error answer.
// The one catch-all: whatever a body throws becomes an answer naming the
// command, so no throw ends the program or leaves a promise unsettled.
Reply failed(const CommandEntry& entry, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return Reply::failure(fmt::format("command {} failed: {}", entry.name, e.what()));
    } catch (...) {
        return Reply::failure(fmt::format("command {} failed: unknown error", entry.name));
    }
}

Reply run_entry(const CommandEntry& entry, CommandHost& host, const Invoke& invoke) {
    try {
        ArgReader reader(std::string(entry.name), invoke.args, invoke.bytes_payload, invoke.args_error);
        return entry.call(host, reader);
    } catch (...) {
        return failed(entry, std::current_exception());
    }
}

}  // namespace

std::string unknown_command_text(const std::string& name) {
    std::string shown;
    for (char c : name) {
        if (c == '\0') shown += "\\u{0}";
        else shown += c;
    }
    return fmt::format("Command {} not found", shown);
}

void dispatch_command(CommandHost& host, Invoke& invoke) {
    const CommandEntry* entry = nullptr;
    for (const auto& e : kCommands) {
        if (e.name == invoke.name) {
            entry = &e;
            break;
        }
    }
    if (!entry) {
        invoke.respond(Reply::failure(unknown_command_text(invoke.name)));
        return;
    }

    if (entry->runs == Runs::Main) {
        invoke.respond(run_entry(*entry, host, invoke));
        return;
    }
    // Whatever happens to the queued job, the invoke is answered once: by the
    // job, or here when it could not be queued.
    auto job = std::make_shared<Invoke>(std::move(invoke));
    try {
        if (entry->runs == Runs::Task || entry->runs == Runs::Terminal) {
            auto run = [entry, &host, job] { job->respond(run_entry(*entry, host, *job)); };
            if (entry->runs == Runs::Terminal) host.run_terminal(std::move(run));
            else host.run_task(std::move(run));
            return;
        }
        // A burst of one check (the interface starts them on several occasions
        // without waiting) takes one worker, not one per invoke. run_entry
        // answers every throw, so a shared run always ends with an answer and
        // its key is never left taken.
        static SharedRuns<Reply>* shared = new SharedRuns<Reply>();
        const bool quick = entry->runs == Runs::QuickCheck;
        std::string key = fmt::format("{}\n{}\n{}", entry->name, job->bytes_payload, job->args.dump());
        shared->request(
            key, [entry, &host, job] { return run_entry(*entry, host, *job); },
            [job](Reply reply) { job->respond(std::move(reply)); },
            [&host, quick](std::function<void()> run) {
                if (quick) {
                    host.run_quick_task(std::move(run));
                } else {
                    host.run_task(std::move(run));
                }
            });
    } catch (...) {
        job->respond(failed(*entry, std::current_exception()));
    }
}

}  // namespace borvane
