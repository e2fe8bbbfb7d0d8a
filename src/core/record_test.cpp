// The value readers every record and argument is read with.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "core/record.hpp"

namespace borvane {
namespace {

using nlohmann::json;

// What the page shows of a refused value: the reader's own description of it.
TEST(RecordValues, UnexpectedValuesAreDescribedAsTheJsonReaderDoes) {
    struct Case {
        json value;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, "null"},
        {false, "boolean `false`"},
        {std::numeric_limits<std::uint64_t>::max(), "integer `18446744073709551615`"},
        {std::numeric_limits<std::int64_t>::min(), "integer `-9223372036854775808`"},
        // A float keeps its point even when it is whole.
        {1.0, "floating point `1.0`"},
        {-0.5, "floating point `-0.5`"},
        {"q\"b\\n\nt\tc\x01"
         "d\x7f\xc3\xa9",
         "string \"q\\\"b\\\\n\\nt\\tc\\u{1}d\\u{7f}\xc3\xa9\""},
        {json::array({1}), "sequence"},
        {json::object({{"a", 1}}), "map"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe_unexpected(c.value), c.text) << c.value.dump();
        EXPECT_EQ(invalid_type(c.value, "a string"), std::string("invalid type: ") + c.text + ", expected a string");
    }
}

TEST(RecordValues, U16TakesItsWholeRangeAndNothingElse) {
    struct Case {
        json value;
        const char* error;  // nullptr: read as the value itself
    };
    const Case cases[] = {
        {0, nullptr},
        {65535, nullptr},
        {json::parse("65535"), nullptr},
        {65536, "invalid value: integer `65536`, expected u16"},
        {json::parse("65536"), "invalid value: integer `65536`, expected u16"},
        {-1, "invalid value: integer `-1`, expected u16"},
        {1.0, "invalid type: floating point `1.0`, expected u16"},
        {"1", "invalid type: string \"1\", expected u16"},
        {nullptr, "invalid type: null, expected u16"},
    };
    for (const auto& c : cases) {
        std::uint16_t out = 7;
        const MaybeError e = read_u16(c.value, out);
        if (c.error) {
            EXPECT_EQ(e, c.error) << c.value.dump();
        } else {
            EXPECT_EQ(e, std::nullopt) << c.value.dump();
            EXPECT_EQ(out, c.value.get<std::uint16_t>());
        }
    }
}

// Only null is absent: a present false, zero, empty text or empty list is a value.
TEST(RecordValues, OnlyNullIsAbsent) {
    std::optional<json> any;
    EXPECT_EQ(read_optional_any(nullptr, any), std::nullopt);
    EXPECT_FALSE(any);
    for (const json& present : {json(false), json(0), json(""), json::array(), json::object()}) {
        EXPECT_EQ(read_optional_any(present, any), std::nullopt);
        EXPECT_EQ(any, present);
    }

    std::optional<std::vector<std::string>> list = std::vector<std::string>{"old"};
    EXPECT_EQ(read_optional_text_list(nullptr, list), std::nullopt);
    EXPECT_FALSE(list);
    EXPECT_EQ(read_optional_text_list(json::array(), list), std::nullopt);
    EXPECT_EQ(list, std::vector<std::string>{});
    // The first item refused is the answer, and nothing is kept.
    EXPECT_EQ(read_optional_text_list(json::array({"a", 1, true}), list),
              "invalid type: integer `1`, expected a string");
    EXPECT_FALSE(list);
}

}  // namespace
}  // namespace borvane
