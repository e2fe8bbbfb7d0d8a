#include "util/text.hpp"

#include <gtest/gtest.h>

namespace borvane {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(LossyUtf8, ReplacesEachMaximalBadSequenceOnce) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // valid Chinese stays
        {"a\xFF"
         "b",
         "a" + kFFFD + "b"},
        {"\xE4\xB8"
         "x",
         kFFFD + "x"},                                        // truncated three-byte sequence: one mark
        {"\xE4\xB8", kFFFD},                                  // truncated at the very end
        {"\xC0\xAF", kFFFD + kFFFD},                          // overlong form: each byte
        {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // surrogate half
        {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
        EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.in)));
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

TEST(WhiteSpace, TrimsAndSplitsAtUnicodeWhiteSpace) {
    EXPECT_EQ(trim_white(" \t\r\nabc d\n"), "abc d");
    EXPECT_EQ(trim_white("\xE3\x80\x80x\xC2\xA0"), "x");  // ideographic space, no-break space
    EXPECT_EQ(trim_white(" \n "), "");
    EXPECT_EQ(trim_white("\xE4\xB8\xAD"), "\xE4\xB8\xAD");

    const auto words = split_white("root  dialout\u3000plugdev\n");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], "root");
    EXPECT_EQ(words[1], "dialout");
    EXPECT_EQ(words[2], "plugdev");
    EXPECT_TRUE(split_white(" \t ").empty());
}

TEST(ParseU32, AcceptsOnlyAPlainUnsignedNumber) {
    EXPECT_EQ(parse_u32("0"), 0u);
    EXPECT_EQ(parse_u32("+7"), 7u);
    EXPECT_EQ(parse_u32("007"), 7u);
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    for (const char* bad : {"", "+", "-", "-1", "4294967296", "99999999999999999999", "1 ", " 1", "1a", "++1", "0x1"}) {
        EXPECT_FALSE(parse_u32(bad).has_value()) << '"' << bad << '"';
    }
}

}  // namespace
}  // namespace borvane
