/*
 * Tests the parent rule on sample paths and the refusal of a missing path. It also checks what a
 * fake xdg-open first on PATH receives for relative names that look like options or addresses.
 */
#include "env/open_file_folder.hpp"

#include <gtest/gtest.h>

#include "env/env_commands.hpp"
#include "tests/support/fixture_tree.hpp"
#include "util/paths.hpp"

namespace borvane {
namespace {

using namespace testing;

TEST(OpenFileFolder, ParentRule) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/u/data/file.txt", "/home/u/data"},
        {"/home/u/data/", "/home/u"},
        {"/home/u/data//", "/home/u"},
        {"/", "/"},
        {"//", "/"},
        {"/etc", "/"},
        {"file.txt", ""},
        {"a//b/./c", "a/b"},
        {"./a/b", "./a"},
        {"a/b/..", "a/b"},
    };
    for (const auto& [path, parent] : cases) EXPECT_EQ(parent_folder(path), parent) << path;
}

TEST(OpenFileFolder, MissingPathIsRefusedWithThePathAsSent) {
    auto r = cmd_open_file_folder("/no/such//place");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "路径不存在: /no/such//place");
}

TEST(OpenFileFolder, TheOpenerGetsAFolderNeverAnOptionOrAnAddress) {
    TempDir tmp;
    const std::string root = canonical(tmp.path());
    // A stand-in opener that notes its arguments, one a line.
    write_script(root + "/bin/xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + root +
                                             "/args.tmp\n"
                                             "mv " +
                                             root + "/args.tmp " + root + "/args");
    // The real PATH stays after the fake opener's folder so the script's own tools still resolve.
    ScopedEnv path("PATH", root + "/bin:" + std::string(std::getenv("PATH")));
    const std::string start = root + "/start";
    make_dirs(start);
    ScopedCwd in(start);
    write_file(start + "/--version/f");
    write_file(start + "/http:/evil.example/f");
    write_file(start + "/f");
    write_file(start + "/sub/f");

    // Relative names are joined to the start folder without normalising, so "./sub/f" yields
    // start/./sub.
    const std::pair<std::string, std::string> cases[] = {
        {"--version/f", start + "/--version"},
        {"http://evil.example/f", start + "/http:/evil.example"},
        {"f", start},
        {"./sub/f", start + "/./sub"},
        {start + "/sub/f", start + "/sub"},
    };
    for (const auto& [file, folder] : cases) {
        // Removing the previous case's file makes each wait see only the current case's arguments.
        std::filesystem::remove(root + "/args");
        const Reply reply = cmd_open_file_folder(file);
        ASSERT_TRUE(reply.ok) << reply.error;
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(root + "/args"); })) << file;
        EXPECT_EQ(read_file(root + "/args"), folder + "\n") << file;
    }
}

}  // namespace
}  // namespace borvane
