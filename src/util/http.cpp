/*
 * Performs one HTTPS request with libcurl, allowing only https for the first request and for
 * redirects. A Transfer on http_perform's stack is shared with the header, write and read
 * callbacks. on_header rebuilds the status and headers for each response in a redirect chain.
 * on_write streams the body to on_body or buffers it up to max_body. on_read feeds a PUT body.
 * Afterwards the libcurl result becomes a MaybeError plus the timed_out and too_large flags.
 */
#include "util/http.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace borvane {

namespace {

// State for one call, passed to every callback as its user pointer; it points into the caller's
// response, callbacks and request body.
struct Transfer {
    HttpResponse* response;
    const HttpCallbacks* callbacks;
    bool headers_reported = false;
    bool body_too_large = false;
    std::size_t max_body = 0;
    const std::string* upload = nullptr;
    std::size_t upload_pos = 0;
};

// Reached from the end of a final header block, from the first body chunk and from a successful
// finish; the flag makes on_headers run at most once.
void report_headers(Transfer& t) {
    if (t.headers_reported) return;
    t.headers_reported = true;
    if (t.callbacks->on_headers) t.callbacks->on_headers(*t.response);
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // libcurl hands over each header line whole, with its line ending, which is stripped here.
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) {
        // The end of a header block. libcurl hands over body bytes only when
        // the first of them arrives, so a final answer is reported here: a
        // body that never comes is then a failed read, not a failed request.
        // Interim answers and redirects that will be followed are not final.
        const long status = t.response->status;
        const bool interim = status >= 100 && status < 200;
        // A 3xx without Location is not followed, so it counts as the final answer.
        const bool followed = status >= 300 && status < 400 && t.response->header("Location");
        if (!interim && !followed) report_headers(t);
    } else if (line.rfind("HTTP/", 0) == 0) {
        // A new response starts (after a redirect or a 100 Continue).
        t.response->headers.clear();
        auto sp = line.find(' ');
        // "HTTP/1.1 200 OK" gives atol("200 OK") = 200; a line without a space gives 0.
        t.response->status = sp == std::string::npos ? 0 : std::atol(line.c_str() + sp + 1);
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        // Leading blanks of the value are dropped; the name is kept as sent.
        value.erase(0, value.find_first_not_of(" \t"));
        t.response->headers.emplace_back(line.substr(0, colon), value);
    }
    return size * n;
}

std::size_t on_write(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    report_headers(t);
    std::string_view chunk(data, size * n);
    if (t.callbacks->on_body) {
        // Returning less than was given makes libcurl stop the transfer with a write error.
        if (!t.callbacks->on_body(chunk)) return 0;
    } else {
        // Comparing with the room left avoids overflowing a sum: with max_body 10 and 8 bytes
        // held, a 3-byte chunk is refused.
        if (chunk.size() > t.max_body - t.response->body.size()) {
            t.body_too_large = true;
            return 0;
        }
        t.response->body.append(chunk);
    }
    return size * n;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t left = t.upload->size() - t.upload_pos;
    // Returning 0 once the body is used up tells libcurl the upload is over.
    std::size_t take = std::min(left, size * n);
    std::memcpy(buffer, t.upload->data() + t.upload_pos, take);
    t.upload_pos += take;
    return take;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        // The name is matched without regard to case, and the first match wins.
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
    }
    return std::nullopt;
}

void prepare_network_libraries() {
    static std::once_flag init;
    std::call_once(init, [] {
        // First: the option counts only in the first set-up of OpenSSL.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

MaybeError http_perform(const HttpRequest& request, HttpResponse& response, const HttpCallbacks& callbacks) {
    prepare_network_libraries();

    // Clears what an earlier call may have left in the response.
    response = HttpResponse{};
    CURL* curl = curl_easy_init();
    if (!curl) return std::string("failed to initialise the HTTP client");

    Transfer t{&response, &callbacks};
    t.max_body = request.max_body_bytes;
    char error_buffer[CURL_ERROR_SIZE] = {0};
    curl_slist* header_list = nullptr;
    for (const auto& [k, v] : request.headers) header_list = curl_slist_append(header_list, (k + ": " + v).c_str());
    // libcurl would otherwise add "Expect: 100-continue" to uploads.
    if (request.method == "PUT") header_list = curl_slist_append(header_list, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    // Keeps libcurl from using signals, which matters when other threads run.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A proxy's answer to CONNECT is not the server's answer.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A non-empty SSL_CERT_FILE replaces the default CA bundle.
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
    if (request.timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    if (request.stall_timeout_s > 0) {
        // The transfer is aborted when it stays below least_bytes_per_s, never below 1, for
        // stall_timeout_s seconds.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, request.least_bytes_per_s));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.stall_timeout_s);
    }
    if (request.max_announced_bytes > 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_announced_bytes));
    if (request.method == "PUT") {
        t.upload = &request.body;
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(curl, CURLOPT_READDATA, &t);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    CURLcode rc = curl_easy_perform(curl);
    // A response without a body still reports its headers once.
    if (rc == CURLE_OK) report_headers(t);
    response.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    response.too_large = rc == CURLE_FILESIZE_EXCEEDED;
    MaybeError error;
    // Checked first because refusing a chunk also ends libcurl with a write error.
    if (t.body_too_large) {
        error = "response body larger than " + std::to_string(request.max_body_bytes) + " bytes";
    } else if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.headers_reported && callbacks.on_body)) {
        error = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
    }
    // The header list has to outlive the transfer, so it is freed only here.
    curl_slist_free_all(header_list);
    curl_easy_cleanup(curl);
    return error;
}

}  // namespace borvane
