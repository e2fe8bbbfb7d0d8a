// Cutting terminal output into UTF-8 text pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/text.hpp"

namespace borvane {

// Where a byte string stops being well-formed UTF-8.
struct Utf8Scan {
    std::size_t valid_len = 0;  // length of the longest well-formed prefix
    bool ill_formed = false;    // an ill-formed sequence starts at valid_len;
                                // otherwise any bytes after valid_len are a
                                // character cut short by the end of the input
};

Utf8Scan scan_utf8(std::string_view bytes);

// Emits the pending output bytes as text pieces through `emit` and answers
// how many bytes at the end must wait for the next read (at most 3: the start
// of a character whose rest has not arrived). The well-formed part before an
// ill-formed sequence is one piece, everything from that sequence on is a
// second piece decoded lossily; empty pieces are not emitted.
template <typename Emit>
std::size_t emit_utf8_pieces(std::string_view pending, Emit&& emit) {
    Utf8Scan scan = scan_utf8(pending);
    if (scan.valid_len > 0) emit(pending.substr(0, scan.valid_len));
    if (scan.ill_formed) {
        const std::string rest = lossy_utf8(pending.substr(scan.valid_len));
        emit(std::string_view(rest));
        return 0;
    }
    return pending.size() - scan.valid_len;
}

}  // namespace borvane
