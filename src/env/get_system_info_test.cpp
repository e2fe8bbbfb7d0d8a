/*
 * Tests the system-information pieces against fixtures in a temporary folder. The os-release cases
 * cover many shapes of content, group lists go straight to the matcher, and a fake `id` script on
 * PATH replaces the real one.
 */
#include "env/get_system_info.hpp"

#include <gtest/gtest.h>

#include "env/env_commands.hpp"
#include "tests/support/fixture_tree.hpp"

namespace borvane {
namespace {

using namespace testing;

TEST(OsName, ReadsThePrettyNameLine) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string content;
        std::string expected;
    };
    // "empty value" shows that the first PRETTY_NAME line wins even when its value is empty. In
    // "escapes stay" the trailing quotes are stripped one by one until a backslash ends the run,
    // which leaves `A \"B\`.
    const Case cases[] = {
        {"double quotes", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"single quotes stay", "PRETTY_NAME='Arch Linux'\n", "'Arch Linux'"},
        {"bare value", "PRETTY_NAME=Gentoo", "Gentoo"},
        {"carriage returns", "NAME=x\r\nPRETTY_NAME=\"Ubuntu 22.04.4 LTS\"\r\nID=ubuntu\r\n", "Ubuntu 22.04.4 LTS"},
        {"empty value", "PRETTY_NAME=\nPRETTY_NAME=\"Later\"\n", ""},
        {"indented and commented lines do not count",
         "  PRETTY_NAME=\"Indented\"\n#PRETTY_NAME=\"Comment\"\nPRETTY_NAME=\"Real\"\n", "Real"},
        {"repeated prefix", "PRETTY_NAME=PRETTY_NAME=\"Twice\"\n", "Twice"},
        {"escapes stay", "PRETTY_NAME=\"A \\\"B\\\"\"\n", "A \\\"B\\"},
        {"no prefix", "NAME=\"Debian\"\nID=debian\n", "Linux"},
        {"empty file", "", "Linux"},
        {"not UTF-8", "PRETTY_NAME=\"\xFF\"\n", "Linux (Ubuntu)"},
    };
    for (const auto& c : cases) {
        // The same file name is rewritten for each case, so every case reads only its own content.
        write_file(dir.path() + "/os-release", c.content);
        EXPECT_EQ(read_os_name(dir.path() + "/os-release"), c.expected) << c.what;
    }
    EXPECT_EQ(read_os_name(dir.path() + "/missing"), "Linux (Ubuntu)");
    // A folder fails to read just as a missing file does, so both take the unreadable-file
    // fallback.
    EXPECT_EQ(read_os_name(dir.path()), "Linux (Ubuntu)");  // a folder does not read as text
}

TEST(DialoutGroup, CountsOnlyExactGroupNames) {
    EXPECT_TRUE(groups_allow_serial("alice adm dialout cdrom\n"));
    EXPECT_TRUE(groups_allow_serial("root\n"));
    EXPECT_FALSE(groups_allow_serial("alice dialoutx xdialout Dialout rooted\n"));
    EXPECT_FALSE(groups_allow_serial(""));
    // An invalid byte in an earlier word does not stop a later word from matching.
    EXPECT_TRUE(groups_allow_serial("\xFF dialout"));
}

TEST(DialoutGroup, RunsIdFromThePath) {
    TempDir dir;
    // PATH holds only the empty temporary folder, so no `id` can be found and the run never
    // starts.
    ScopedEnv path("PATH", dir.path());
    EXPECT_FALSE(is_in_dialout_group());  // id not found

    write_script(dir.path() + "/id", "[ \"$1\" = -Gn ] && echo 'alice dialout' && exit 1");
    EXPECT_TRUE(is_in_dialout_group());  // the exit status is not looked at
    write_script(dir.path() + "/id", "echo 'alice dialoutx'");
    EXPECT_FALSE(is_in_dialout_group());
}

TEST(SystemInfo, AnswersTheRecordInItsKeyOrder) {
    TempDir dir;
    write_file(dir.path() + "/os-release", "PRETTY_NAME=\"Fixture OS\"\n");
    write_script(dir.path() + "/id", "echo 'alice plugdev'");
    ScopedEnv path("PATH", dir.path());
    // The exact dump also pins the key order, which is the order system_info sets the keys in.
    EXPECT_EQ(system_info(dir.path() + "/os-release").dump(),
              R"({"os":"linux","os_name":"Fixture OS","arch":"x86_64","in_dialout_group":false,)"
              R"("default_shell":"/bin/bash"})");

    const Reply reply = cmd_get_system_info();
    ASSERT_TRUE(reply.ok);
    // The command reads the real /etc/os-release, so only a non-empty name can be expected; every
    // fallback is non-empty too.
    EXPECT_FALSE(reply.value["os_name"].get<std::string>().empty());
}

}  // namespace
}  // namespace borvane
