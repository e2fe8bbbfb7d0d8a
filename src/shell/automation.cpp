/*
 * Enables WebDriver automation on a web context; each started session is told the application's
 * name and version, and its create-web-view requests get the view held in shell state.
 */
#include "shell/automation.hpp"

#include <string>

#include "appconfig/app_identity.hpp"
#include "shell/gobject_ref.hpp"
#include "shell/shell_state.hpp"

namespace borvane {

void enable_automation(WebKitWebContext* ctx) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(
        ctx, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
            auto info = ApplicationInfoRef::adopt(webkit_application_info_new());
            // The name is copied into a std::string first because c_str needs a NUL-terminated
            // string, which a string_view need not be.
            webkit_application_info_set_name(info.get(), std::string(app::kPackageName).c_str());
            webkit_application_info_set_version(info.get(), app::kVersionMajor, app::kVersionMinor, app::kVersionPatch);
            webkit_automation_session_set_application_info(session, info.get());
            g_signal_connect(
                session, "create-web-view",
                G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* { return shell_state().view; }),
                nullptr);
        }),
        nullptr);
}

}  // namespace borvane
