// The update check: fetch the release manifest, pick this platform's image
// and compare versions. Every failure is answered inside the result.
#include <array>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "appconfig/app_identity.hpp"
#include "updater/check_app_update.hpp"
#include "updater/update_destination.hpp"
#include "updater/updater_commands.hpp"
#include "updater/release_version.hpp"
#include "updater/update_manifest.hpp"
#include "util/http.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {

constexpr std::array<const char*, 2> kPlatformCandidates{"linux-x86_64", "linux-amd64"};

struct UpdateCheckResult {
    bool has_update = false;
    std::string latest_version;
    std::string notes;
    std::string pub_date;
    std::optional<std::string> download_url;
    std::string platform_key = kPlatformCandidates[0];
    std::optional<std::string> error;
    std::optional<std::string> signature;

    Json to_json() const {
        auto text_or_null = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
        return Json{{"has_update", has_update},
                    {"current_version", std::string(app::kVersion)},
                    {"latest_version", latest_version},
                    {"notes", notes},
                    {"pub_date", pub_date},
                    {"download_url", text_or_null(download_url)},
                    {"platform_key", platform_key},
                    {"error", text_or_null(error)},
                    {"signature", text_or_null(signature)}};
    }
};

Reply failed(std::string error) {
    UpdateCheckResult r;
    r.error = std::move(error);
    return Reply::success(r.to_json());
}

// Fetches the manifest body, or answers the failure text of the check.
std::variant<std::string, Reply> fetch_manifest(const std::string& address, long timeout_ms) {
    HttpRequest request;
    request.url = address;
    request.headers = {{"User-Agent", fmt::format("BorvaneStudio/{}", app::kVersion)}};
    request.timeout_ms = timeout_ms;
    // A manifest is a few hundred bytes; a larger body is refused as unreadable.
    request.max_body_bytes = kMaxManifestBytes;
    HttpResponse response;
    bool body_started = false;
    HttpCallbacks callbacks;
    callbacks.on_headers = [&](const HttpResponse&) { body_started = true; };

    const auto transfer_error = http_perform(request, response, callbacks);
    if (body_started && response.status >= 400) {
        return failed(fmt::format("检查更新失败: {}: status code {}", address, response.status));
    }
    if (transfer_error) {
        // Once the answer has begun, a broken transfer is a failure to read the
        // manifest; a time-out is told in the client's own words.
        if (body_started && response.timed_out) return failed(fmt::format("解析更新清单失败: {}", *transfer_error));
        if (body_started) return failed(fmt::format("解析更新清单失败: Failed to read JSON: {}", *transfer_error));
        return failed(fmt::format("检查更新失败: {}", *transfer_error));
    }
    return std::move(response.body);
}

void choose_download(const RemoteLatestManifest& manifest, UpdateCheckResult& r) {
    if (manifest.platforms) {
        for (const char* key : kPlatformCandidates) {
            auto it = manifest.platforms->find(key);
            if (it == manifest.platforms->end()) continue;
            const std::string_view url = trim_white(it->second.url);
            if (url.empty()) continue;
            r.download_url = std::string(url);
            r.platform_key = key;
            r.signature = it->second.signature;
            return;
        }
    }
    if (manifest.url && !trim_white(*manifest.url).empty()) r.download_url = manifest.url;
}

}  // namespace

Reply cmd_check_app_update(const OptText& custom_url) {
    // What downloads of programs that were killed or crashed left behind
    // goes before anything new is looked for (the quiet check at every
    // start of the interface, and each check the user asks for).
    remove_left_update_folders();
    return check_app_update(custom_url, kUpdateCheckTimeoutMs);
}

Reply check_app_update(const OptText& custom_url, long timeout_ms) {
    std::optional<std::string> address;
    std::string settings_problem;
    if (custom_url && !trim_white(*custom_url).empty()) address = custom_url;
    else address = read_setting("update_manifest_url", &settings_problem);
    if (!address) return failed(with_settings_problem("检查更新失败: 未配置更新清单地址", settings_problem));

    auto fetched = fetch_manifest(*address, timeout_ms);
    if (auto* reply = std::get_if<Reply>(&fetched)) return std::move(*reply);

    auto read = read_update_manifest(std::get<std::string>(fetched));
    if (auto* error = std::get_if<std::string>(&read)) return failed(fmt::format("解析更新清单失败: {}", *error));
    const auto& manifest = std::get<RemoteLatestManifest>(read);

    UpdateCheckResult r;
    r.has_update = is_newer_release(manifest.version, app::kVersion);
    r.latest_version = manifest.version;
    r.notes = manifest.notes.value_or("");
    r.pub_date = manifest.pub_date.value_or("");
    choose_download(manifest, r);
    return Reply::success(r.to_json());
}

}  // namespace borvane
