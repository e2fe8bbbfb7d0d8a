// Where the page extension may go: never a folder relative to where the
// program was started, whatever HOME, XDG_RUNTIME_DIR or TMPDIR hold.
#include "shell/page_extension.hpp"

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch.hpp"

namespace borvane {
namespace {

using testing::ScopedEnv;

TEST(PageExtensionRoots, RuntimeThenCacheThenTemporaryFolderAllAbsolute) {
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_TRUE(pw && pw->pw_dir && pw->pw_dir[0] == '/');
    const std::string account_cache = std::string(pw->pw_dir) + "/.cache";
    using Env = std::optional<std::string>;
    struct Case {
        const char* name;
        Env runtime, cache, home, tmp;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"all set", "/run/user/7", "/srv/cache", "/home/ann", "/var/tmp", {"/run/user/7", "/srv/cache", "/var/tmp"}},
        {"no runtime folder", std::nullopt, std::nullopt, "/home/ann", std::nullopt, {"/home/ann/.cache", "/tmp"}},
        {"relative home: the account's", std::nullopt, std::nullopt, "relhome", std::nullopt, {account_cache, "/tmp"}},
        {"empty home: the account's", "", std::nullopt, "", "", {account_cache, "/tmp"}},
        {"relative values ignored", "run", "cache", "/home/ann", "tmp", {"/home/ann/.cache", "/tmp"}},
        {"one folder once", "/tmp", "/tmp", "/home/ann", "/tmp", {"/tmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedEnv cache("XDG_CACHE_HOME", c.cache);
        ScopedEnv home("HOME", c.home);
        ScopedEnv profile("USERPROFILE", std::nullopt);
        ScopedEnv tmp("TMPDIR", c.tmp);
        EXPECT_EQ(page_extension_roots(), c.expected);
    }
}

}  // namespace
}  // namespace borvane
