#include "pty/utf8_pieces.hpp"

#include <cstdint>
#include <cstring>

namespace borvane {

namespace {

enum class Step { Valid, IllFormed, CutShort };

struct Next {
    Step step;
    std::size_t len;  // bytes taken: the character, or the ill-formed subsequence
};

// Reads one character at `i` by the table of well-formed byte sequences
// (Unicode 15, table 3-7), so overlong forms, surrogates and values above
// U+10FFFF count as ill-formed.
Next next_char(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {Step::Valid, 1};
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {Step::IllFormed, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return {Step::CutShort, k};
        const auto c = static_cast<unsigned char>(s[i + k]);
        const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        if (!ok) return {Step::IllFormed, k};
    }
    return {Step::Valid, need + 1};
}

}  // namespace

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
        const Next n = next_char(bytes, i);
        if (n.step != Step::Valid) return {i, n.step == Step::IllFormed};
        i += n.len;
    }
    return {i, false};
}

}  // namespace borvane
