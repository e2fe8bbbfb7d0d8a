// What a line starts and the lines after it go on with: a private key from
// its BEGIN line to its END line, a .netrc entry ("machine h", "login u",
// "password p") written over one line or several, and a token of a known
// shape that the program's line wrap cut ("…saved: hf_IEVc" and "wUbz…" on
// the next line).
#pragma once

#include <cstddef>
#include <string_view>

#include "feedback/mask_spans.hpp"

namespace borvane {

class LineContext {
public:
    // The spans of one line, the lines before it given to the same object;
    // `next` is the line after it (empty at the end).
    void add_spans(std::string_view line, std::string_view next, MaskSpans& spans);

    // Whether something begun before goes on into the next line.
    bool open() const { return in_private_key_ || in_netrc_ || carry_ > 0; }
    bool in_private_key() const { return in_private_key_; }
    // A line that holds nothing: it ends a .netrc entry.
    void empty_line() { in_netrc_ = false; }

private:
    void private_keys(std::string_view s, MaskSpans& spans);
    std::size_t wrapped_token(std::string_view line, std::string_view next, MaskSpans& spans);

    bool in_private_key_ = false;
    bool in_netrc_ = false;
    std::size_t carry_ = 0;  // bytes at the start of the next line that go on with a token
};

}  // namespace borvane
