// The one per-user folder rule: an absolute XDG value, else an absolute home.
#include "util/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/scratch.hpp"

namespace borvane {
namespace {

using testing::ScopedEnv;

// Home of the running account from the password database, or empty when it has no entry; the test
// needs one to compare against.
std::string account_home() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

TEST(UserFolder, AnAbsoluteXdgValueElseAnAbsoluteHome) {
    const std::string account = account_home();
    ASSERT_FALSE(account.empty());
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    // A trailing slash on HOME gets no second one from join_path; a relative XDG value such as
    // "data" or "rel/data" is skipped, and a relative, empty or missing HOME falls back to the
    // account's home.
    const Case cases[] = {
        {"absolute value", "/srv/data", "/home/ann", "/srv/data"},
        {"relative value ignored", "rel/data", "/home/ann", "/home/ann/.local/share"},
        {"empty value", "", "/home/ann", "/home/ann/.local/share"},
        {"unset", std::nullopt, "/home/ann/", "/home/ann/.local/share"},
        {"relative home: the account's", std::nullopt, "rel", account + "/.local/share"},
        {"empty home: the account's", "data", "", account + "/.local/share"},
        {"no home: the account's", std::nullopt, std::nullopt, account + "/.local/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        // With USERPROFILE cleared, an unset HOME cannot be replaced by it before the password
        // database is asked.
        ScopedEnv profile("USERPROFILE", std::nullopt);
        EXPECT_EQ(user_folder("XDG_DATA_HOME", ".local/share"), c.expected);
    }
}

}  // namespace
}  // namespace borvane
