/*
 * Classifies UTF-8 against the well-formed byte ranges and builds validation, lossy repair, and
 * white-space trimming and splitting on top of that. utf8_step finds the kind and length of the
 * sequence at the front, and utf8_sequence folds these into a signed length. Every loop advances
 * by that length, so an ill-formed run is skipped as one unit. decode and is_white then test only
 * well-formed characters for white space. parse_u32 is a separate strict decimal parser.
 */
#include "util/text.hpp"

namespace borvane {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or of its
// maximal ill-formed prefix (at least 1) as a negative number.
int utf8_sequence(std::string_view s) {
    const Utf8Step step = utf8_step(s);
    const int len = static_cast<int>(step.len);
    return step.kind == Utf8Step::Valid ? len : -len;
}

// The code point of the well-formed sequence of `len` bytes at `s`.
char32_t decode(std::string_view s, int len) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (len == 1) return b0;
    // The lead byte keeps 7 - len payload bits: for len 2 the mask 0x7F >> 2 = 0x1F keeps five,
    // and for len 3 the mask 0x0F keeps four.
    char32_t cp = b0 & (0x7F >> len);
    // Each continuation byte adds six bits. For C3 A9: (0x03 << 6) | 0x29 = 0xE9.
    for (int i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

bool is_white(char32_t c) {
    // 0x85 and 0xA0 are code points here, reached only through decode, so a bare byte 0x85 is
    // never white.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the white-space character at the start of `s`, or 0.
std::size_t white_at(std::string_view s) {
    const int len = utf8_sequence(s);
    // Ill-formed bytes are never white space, so they stay inside words and are not trimmed.
    if (len <= 0 || !is_white(decode(s, len))) return 0;
    return static_cast<std::size_t>(len);
}

}  // namespace

Utf8Step utf8_step(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {Utf8Step::Valid, 1};
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // E0 followed by a byte below A0 would be an overlong three-byte form.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        // F0 below 90 would be overlong, and F4 above 8F would exceed U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5 to FF can never start a sequence, so each is one
        // ill-formed byte.
        return {Utf8Step::IllFormed, 1};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // Running out of bytes reports the i bytes present as cut short: "\xE2\x82" gives CutShort
        // with length 2.
        if (i >= s.size()) return {Utf8Step::CutShort, i};
        const auto b = static_cast<unsigned char>(s[i]);
        const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        // The failing byte is not taken. For "\xE2\x41" the step is IllFormed of length 1, so 0x41
        // is read afresh.
        if (b < l || b > h) return {Utf8Step::IllFormed, i};
    }
    return {Utf8Step::Valid, need + 1};
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const int len = utf8_sequence(bytes.substr(i));
        // A cut-short tail also fails, since utf8_sequence makes it negative.
        if (len <= 0) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const int len = utf8_sequence(bytes.substr(i));
        if (len > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(len)));
            i += static_cast<std::size_t>(len);
        } else {
            out += "\xEF\xBF\xBD";
            // Skipping the whole ill-formed prefix turns a trailing "\xE2\x82" into one
            // replacement, not two.
            i += static_cast<std::size_t>(-len);
        }
    }
    return out;
}

std::string_view trim_white(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = white_at(text);
        if (n == 0) break;
        text.remove_prefix(n);
    }
    // Scan forward for the end of the last non-white character.
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const int len = utf8_sequence(text.substr(i));
        const std::size_t step = static_cast<std::size_t>(len > 0 ? len : -len);
        // Ill-formed runs count as non-white, so a trailing invalid byte is kept and end lands
        // after it.
        if (len <= 0 || !is_white(decode(text.substr(i), len))) end = i + step;
        i += step;
    }
    return text.substr(0, end);
}

std::vector<std::string_view> split_white(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0, i = 0;
    bool in_word = false;
    while (i < text.size()) {
        const std::size_t white = white_at(text.substr(i));
        if (white) {
            // The word ends just before the white character.
            if (in_word) words.push_back(text.substr(start, i - start));
            in_word = false;
            i += white;
        } else {
            if (!in_word) start = i;
            in_word = true;
            const int len = utf8_sequence(text.substr(i));
            // An ill-formed run becomes part of the current word.
            i += static_cast<std::size_t>(len > 0 ? len : -len);
        }
    }
    if (in_word) words.push_back(text.substr(start));
    return words;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    // A lone "+" is refused because emptiness is checked after the sign is dropped. Leading zeros
    // are accepted, so "007" gives 7.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit stops the 64-bit value long before it could overflow:
        // "4294967296" is refused at its last digit.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace borvane
