// A blocking HTTP(S) client over libcurl. TLS certificates are verified
// against the system store, or against SSL_CERT_FILE when it is set.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace borvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";  // "GET" or "PUT"
    std::string url;
    HttpHeaders headers;         // sent in this order
    std::string body;            // PUT body
    long connect_timeout_ms = 15000;
    long timeout_ms = 0;         // 0: no overall limit
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;  // of the final response, names as sent
    std::string body;     // empty when a body callback consumed it

    // First header of that name, compared without letter case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpCallbacks {
    // Called once the final response's status and headers are known.
    std::function<void(const HttpResponse&)> on_headers;
    // When set, body bytes go here instead of into `body`; return false to stop.
    std::function<bool(std::string_view)> on_body;
};

// Performs the request. Returns std::nullopt when a response was received
// (whatever its status), else the transfer's error text.
std::optional<std::string> http_perform(const HttpRequest& request, HttpResponse& response,
                                        const HttpCallbacks& callbacks = {});

}  // namespace borvane
