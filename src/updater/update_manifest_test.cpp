// The strict reader of the release manifest.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "updater/update_manifest.hpp"

namespace borvane {
namespace {

std::string error_of(const std::string& body) {
    auto r = read_update_manifest(body);
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    return "(read)";
}

RemoteLatestManifest read_ok(const std::string& body) {
    auto r = read_update_manifest(body);
    if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << body << " -> " << *e;
    return std::holds_alternative<RemoteLatestManifest>(r) ? std::get<RemoteLatestManifest>(r) : RemoteLatestManifest{};
}

TEST(UpdateManifest, ReadsObjectAndArrayForms) {
    auto full = read_ok(R"({"version":"0.3.0","notes":"a\nb","pub_date":"2026-12-01T08:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://h/a.AppImage","signature":"c2ln"},
                     "linux-amd64":["https://h/b.AppImage",null]},
        "url":"https://h/top","extra":{"nested":[1,{"x":null}]}}  )"
                        "\n");
    EXPECT_EQ(full.version, "0.3.0");
    EXPECT_EQ(full.notes, "a\nb");
    EXPECT_EQ(full.pub_date, "2026-12-01T08:00:00Z");
    ASSERT_TRUE(full.platforms);
    EXPECT_EQ(full.platforms->at("linux-x86_64").url, "https://h/a.AppImage");
    EXPECT_EQ(full.platforms->at("linux-x86_64").signature, "c2ln");
    EXPECT_EQ(full.platforms->at("linux-amd64").url, "https://h/b.AppImage");
    EXPECT_FALSE(full.platforms->at("linux-amd64").signature);
    EXPECT_EQ(full.url, "https://h/top");

    // Null is absent for every optional field, platforms included.
    auto nulls = read_ok(R"({"version":"1","notes":null,"pub_date":null,"platforms":null,"url":null})");
    EXPECT_FALSE(nulls.notes || nulls.pub_date || nulls.platforms || nulls.url);

    auto array = read_ok(R"(["1",null,"d",{"p":["u","s"]},"t"])");
    EXPECT_EQ(array.version, "1");
    EXPECT_EQ(array.pub_date, "d");
    EXPECT_EQ(array.platforms->at("p").signature, "s");
    EXPECT_EQ(array.url, "t");
}

TEST(UpdateManifest, PlatformGivenTwiceKeepsItsLastValue) {
    auto m = read_ok(R"({"version":"1","platforms":{"p":{"url":"first"},"p":{"url":"last"}}})");
    EXPECT_EQ(m.platforms->at("p").url, "last");
    EXPECT_EQ(m.platforms->size(), 1u);
}

TEST(UpdateManifest, ErrorsNameTheProblemAndWhereItWasFound) {
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {R"({})", "missing field `version` at line 1 column 2"},
        {"{\n  \"notes\": \"x\"\n}", "missing field `version` at line 3 column 1"},
        {R"({"version":"1","version":"2"})", "duplicate field `version` at line 1 column 25"},
        {R"({"version":"1","notes":null,"notes":"x"})", "duplicate field `notes` at line 1 column 36"},
        {R"({"version":5})", "invalid type: integer `5`, expected a string at line 1 column 13"},
        {R"({"version":null})", "invalid type: null, expected a string at line 1 column 15"},
        {R"({"version":"1","notes":["x"]})", "invalid type: sequence, expected a string at line 1 column 24"},
        {R"({"version":"1","platforms":[]})", "invalid type: sequence, expected a map at line 1 column 28"},
        {R"({"version":"1","platforms":{"p":true}})",
         "invalid type: boolean `true`, expected struct RemotePlatformInfo at line 1 column 36"},
        {R"({"version":"1","platforms":{"p":{"signature":"s"}}})", "missing field `url` at line 1 column 49"},
        {R"({"version":"1","platforms":{"p":["u"]}})",
         "invalid length 1, expected struct RemotePlatformInfo with 2 elements at line 1 column 37"},
        {R"(["1"])", "invalid length 1, expected struct RemoteLatestManifest with 5 elements at line 1 column 5"},
        {R"([])", "invalid length 0, expected struct RemoteLatestManifest with 5 elements at line 1 column 2"},
        {R"(["1",null,null,null,null,7])", "trailing characters at line 1 column 26"},
        {R"(5)", "invalid type: integer `5`, expected struct RemoteLatestManifest at line 1 column 1"},
        {R"("x")", "invalid type: string \"x\", expected struct RemoteLatestManifest at line 1 column 3"},
        // What comes first in the document is reported first.
        {R"({"version":5,)", "invalid type: integer `5`, expected a string at line 1 column 13"},
        {R"({"platforms":{"p":{}},"version")", "missing field `url` at line 1 column 20"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.body), std::string("Failed to read JSON: ") + c.error) << c.body;
}

TEST(UpdateManifest, SyntaxErrorsCarryTheParsersMessageAndPosition) {
    struct Case {
        std::string body;
        const char* position;
    };
    const Case cases[] = {
        {"", " at line 1 column 0"},
        {R"({"version":"1"} x)", " at line 1 column 17"},
        {R"({"version":"1",)", " at line 1 column 15"},
        {"{\"version\":\"1\",\n\"url\": tru}", " at line 2 column 11"},
        {"{\"version\":\"\xff\"}", " at line 1 column 13"},
        // An ignored value must still be well formed.
        {R"({"version":"1","other":[1,2})", " at line 1 column 28"},
    };
    for (const auto& c : cases) {
        const std::string e = error_of(c.body);
        EXPECT_EQ(e.rfind("Failed to read JSON: ", 0), 0u) << e;
        EXPECT_NE(e.find("syntax error"), std::string::npos) << e;
        EXPECT_TRUE(e.ends_with(c.position)) << c.body << " -> " << e;
    }
}

TEST(UpdateManifest, DeepNestingIsRefusedWithoutRecursingIntoIt) {
    const std::string deep = R"({"version":"1","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(error_of(deep), "Failed to read JSON: recursion limit exceeded at line 1 column 147");
}

}  // namespace
}  // namespace borvane
