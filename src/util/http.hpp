// A blocking HTTPS client over libcurl. TLS certificates are verified
// against the system store, or against SSL_CERT_FILE when it is set. Only
// https is spoken, also after a redirect, so an answer can never be
// downgraded to clear text on its way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/errors.hpp"

namespace borvane {

// Downloads and uploads that move no byte for this long give up.
inline constexpr long kHttpStallTimeoutS = 30;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";  // "GET" or "PUT"
    std::string url;
    HttpHeaders headers;  // sent in this order
    std::string body;     // PUT body
    long connect_timeout_ms = 15000;
    long timeout_ms = 0;  // 0: no overall limit
    // Ends a transfer that moved fewer than `least_bytes_per_s` bytes a
    // second over this many seconds (by default: no byte at all); 0: never.
    long stall_timeout_s = 0;
    long least_bytes_per_s = 1;
    // Most bytes of a body collected into HttpResponse::body; a longer body
    // ends the transfer with an error. Bodies given to on_body are not counted.
    std::size_t max_body_bytes = std::size_t{1} << 20;
    // A larger announced Content-Length ends the transfer before its body,
    // with HttpResponse::too_large set; 0: no limit. A body without a length
    // is the caller's to count.
    std::uint64_t max_announced_bytes = 0;
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;     // of the final response, names as sent
    std::string body;        // empty when a body callback consumed it
    bool timed_out = false;  // the transfer ended on one of the time limits or its least speed
    bool too_large = false;  // the announced length was above max_announced_bytes

    // First header of that name, compared without letter case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpCallbacks {
    // Called once the final response's status and headers are known, before
    // its first body byte (also when the body never comes).
    std::function<void(const HttpResponse&)> on_headers;
    // When set, body bytes go here instead of into `body`; return false to stop.
    std::function<bool(std::string_view)> on_body;
};

// Performs the request. Returns std::nullopt when a response was received
// (whatever its status), else the transfer's error text.
// Sets up the TLS and HTTP libraries, on the calling thread before any other
// may use them, with their state kept to the process's very end: a download
// or an upload still running when the program exits must not find it
// cleaned up under it by the libraries' own exit handlers.
void prepare_network_libraries();

MaybeError http_perform(const HttpRequest& request, HttpResponse& response, const HttpCallbacks& callbacks = {});

}  // namespace borvane
