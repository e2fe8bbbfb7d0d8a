#include "shell/app_uri.hpp"

#include <algorithm>
#include <cctype>

namespace borvane {

namespace {

// The scheme of `uri` in lower case, or empty when it has none.
std::string scheme_of(std::string_view uri) {
    auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string s(uri.substr(0, colon));
    for (char& c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

}  // namespace

bool is_app_uri(std::string_view uri) {
    // "borvane://localhost" followed by the end, a path, a query or a fragment;
    // "borvane://localhost.evil/" is another origin.
    if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
    if (uri.size() == kAppOrigin.size()) return true;
    char next = uri[kAppOrigin.size()];
    return next == '/' || next == '?' || next == '#';
}

bool is_external_link(std::string_view uri) {
    auto s = scheme_of(uri);
    return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

}  // namespace borvane
