// What a line starts and the lines after it go on with: a private key from
// its BEGIN line to its END line, and a .netrc entry ("machine h", "login u",
// "password p") written over one line or several.
#pragma once

#include <string_view>

#include "feedback/mask_spans.hpp"

namespace borvane {

class LineContext {
public:
    // The spans of one line, the lines before it given to the same object.
    void add_spans(std::string_view line, MaskSpans& spans);

private:
    void private_keys(std::string_view s, MaskSpans& spans);

    bool in_private_key_ = false;
    bool in_netrc_ = false;
};

}  // namespace borvane
