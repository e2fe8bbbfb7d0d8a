#include "pty/utf8_pieces.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace borvane {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct PiecesCase {
    std::string pending;
    std::vector<std::string> pieces;
    std::size_t kept;
};

TEST(Utf8Pieces, SplitsPendingBytes) {
    const PiecesCase cases[] = {
        {"plain", {"plain"}, 0},
        {"caf\xC3\xA9", {"caf\xC3\xA9"}, 0},
        {"ab\xC3", {"ab"}, 1},
        {"\xF0\x9F\x98", {}, 3},
        {"abc\xFF"
         "def",
         {"abc", kFffd + "def"},
         0},
        {"\xFF"
         "x",
         {kFffd + "x"},
         0},
        // After an ill-formed byte a cut-short end is replaced, not carried.
        {"a\xFF"
         "b\xE2\x82",
         {"a", kFffd + "b" + kFffd},
         0},
        // Overlong form, surrogate, beyond U+10FFFF: each byte of the maximal
        // ill-formed subparts becomes one replacement.
        {"\xC0\xAF", {kFffd + kFffd}, 0},
        {"\xED\xA0\x80", {kFffd + kFffd + kFffd}, 0},
        {"\xF4\x90\x80\x80", {kFffd + kFffd + kFffd + kFffd}, 0},
        // A lead byte followed by a wrong byte: one replacement for the
        // valid start, then the byte itself.
        {"\xE2\x82x", {kFffd + "x"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        const std::size_t kept = emit_utf8_pieces(c.pending, [&](std::string_view p) { got.emplace_back(p); });
        EXPECT_EQ(got, c.pieces) << testing::PrintToString(c.pending);
        EXPECT_EQ(kept, c.kept) << testing::PrintToString(c.pending);
    }
}

}  // namespace
}  // namespace borvane
