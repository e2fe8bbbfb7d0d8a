/*
 * Checks parent_folder against a table of paths, and checks that a missing path is refused with
 * the path quoted exactly as sent.
 */
#include "lib/open_file_folder.hpp"

#include <gtest/gtest.h>

#include "lib/commands.hpp"

namespace borvane {
namespace {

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
    // "a/b/.." gives "a/b": a trailing ".." is removed as an ordinary last component, while inner
    // "." components are dropped.
    for (const auto& [path, parent] : cases) EXPECT_EQ(parent_folder(path), parent) << path;
}

TEST(OpenFileFolder, MissingPathIsRefusedWithThePathAsSent) {
    auto r = cmd_open_file_folder("/no/such//place");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "路径不存在: /no/such//place");
}

}  // namespace
}  // namespace borvane
