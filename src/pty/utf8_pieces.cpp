#include "pty/utf8_pieces.hpp"

#include <cstdint>
#include <cstring>

namespace borvane {

Utf8Scan scan_utf8(std::string_view bytes) {
    std::size_t i = 0;
    // Plain ASCII is nearly all terminal output: skip it eight bytes at a time.
    while (i + 8 <= bytes.size()) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (word & 0x8080808080808080ULL) break;
        i += 8;
    }
    while (i < bytes.size()) {
        const Utf8Step n = utf8_step(bytes.substr(i));
        if (n.kind != Utf8Step::Valid) return {i, n.kind == Utf8Step::IllFormed};
        i += n.len;
    }
    return {i, false};
}

}  // namespace borvane
