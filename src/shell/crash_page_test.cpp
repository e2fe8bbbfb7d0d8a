// What the plain page after repeated page crashes offers, from the terminal's
// current run record: the run's title, written safely, and its stop, or how
// it ended.
#include "shell/crash_page.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace borvane {
namespace {

TEST(CrashPage, ShowsTheRunItsStopOrItsEndFromTheCurrentRunRecord) {
    struct Case {
        const char* name;
        const char* record;  // the answer of pty_current_run
        bool shown;          // a run is shown
        const char* title;
        bool ended;
        const char* end_line;  // part of the line that says how it ended, when it has
    };
    const Case cases[] = {
        {"nothing runs", "null", false, "", false, nullptr},
        {"a run with its title", R"({"session_id":3,"run":"{\"title\":\"自主运行\",\"stage\":5}"})", true, "自主运行",
         false, nullptr},
        {"a run the page never described", R"({"session_id":3,"run":null})", true, "", false, nullptr},
        {"a description that is not JSON", R"({"session_id":3,"run":"{title"})", true, "", false, nullptr},
        {"a title that is not text", R"({"session_id":3,"run":"{\"title\":7}"})", true, "", false, nullptr},
        {"a run that failed", R"({"session_id":3,"run":"{\"title\":\"训练模型\"}","exit_code":3})", true, "训练模型",
         true, "exit status 3"},
        {"a run that ended without a status", R"({"session_id":3,"run":null,"exit_code":null})", true, "", true,
         "has ended."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = crash_page_run(Json::parse(c.record));
        ASSERT_EQ(run.has_value(), c.shown);
        if (run) {
            EXPECT_EQ(run->title, c.title);
            EXPECT_EQ(run->ended, c.ended);
        }
        const std::string page = crash_page_html(run);
        // The stop only for a run that may still be running; an ended one says how it ended.
        EXPECT_EQ(page.find(std::string(kCrashStopUri)) != std::string::npos, c.shown && !c.ended);
        EXPECT_EQ(page.find("data-run-ended") != std::string::npos, c.ended);
        if (c.end_line) {
            EXPECT_NE(page.find(c.end_line), std::string::npos) << page;
        }
        EXPECT_EQ(page.find("data-nothing-running") != std::string::npos, !c.shown);
        EXPECT_EQ(page.find("data-run-title") != std::string::npos, *c.title != '\0');
        EXPECT_NE(page.find("id=\"reload\""), std::string::npos);
    }
}

TEST(CrashPage, ARunTitleIsTextNotMarkup) {
    const std::string page = crash_page_html(CrashPageRun{.title = "<a href=\"x\">抓取</a> & <script>"});
    EXPECT_NE(page.find("&lt;a href=&quot;x&quot;&gt;抓取&lt;/a&gt; &amp; &lt;script&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("href=\"x\""), std::string::npos);
}

}  // namespace
}  // namespace borvane
