// What the plain page after repeated page crashes offers, from the terminal's
// current run record: the run's title, written safely, and its stop.
#include "shell/crash_page.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace borvane {
namespace {

TEST(CrashPage, ShowsTheRunningProgramAndItsStopFromTheCurrentRunRecord) {
    struct Case {
        const char* name;
        const char* record;  // the answer of pty_current_run
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {"nothing runs", "null", std::nullopt},
        {"a run with its title", R"({"session_id":3,"run":"{\"title\":\"自主运行\",\"stage\":5}"})", "自主运行"},
        {"a run the page never described", R"({"session_id":3,"run":null})", ""},
        {"a description that is not JSON", R"({"session_id":3,"run":"{title"})", ""},
        {"a title that is not text", R"({"session_id":3,"run":"{\"title\":7}"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto title = running_title(Json::parse(c.record));
        EXPECT_EQ(title, c.title);
        const std::string page = crash_page_html(title);
        EXPECT_EQ(page.find(std::string(kCrashStopUri)) != std::string::npos, title.has_value());
        EXPECT_EQ(page.find("data-nothing-running") != std::string::npos, !title.has_value());
        EXPECT_EQ(page.find("data-run-title") != std::string::npos, title && !title->empty());
        EXPECT_NE(page.find("id=\"reload\""), std::string::npos);
    }
}

TEST(CrashPage, ARunTitleIsTextNotMarkup) {
    const std::string page = crash_page_html(std::string("<a href=\"x\">抓取</a> & <script>"));
    EXPECT_NE(page.find("&lt;a href=&quot;x&quot;&gt;抓取&lt;/a&gt; &amp; &lt;script&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("href=\"x\""), std::string::npos);
}

}  // namespace
}  // namespace borvane
