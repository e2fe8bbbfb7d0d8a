// A GoogleTest fixture for tests that build real git repositories: a scratch
// folder with a home of its own, no system git configuration, and helpers
// for commits and for a clone that tracks a bare "remote".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixture_tree.hpp"

namespace borvane::testing {

class GitSandbox : public ::testing::Test {
protected:
    TempDir tmp_;
    const std::string root_ = canonical(tmp_.path());
    ScopedEnv home_{"HOME", root_ + "/home"};
    ScopedEnv nosystem_{"GIT_CONFIG_NOSYSTEM", "1"};

    GitSandbox() { make_dirs(root_ + "/home"); }

    // Adds a file named after `subject` and commits it.
    void commit(const std::string& repo, const std::string& subject) {
        write_file(repo + "/" + subject + ".txt", subject);
        git(repo, {"add", "."});
        git(repo, {"commit", "-q", "-m", subject});
    }
    // `remote` (a bare repository, made on first use) gets the commits; the
    // seed clone at root/seed is where they are made.
    void push_commits(std::initializer_list<std::string> subjects) {
        const std::string remote = root_ + "/remote.git";
        if (!std::filesystem::exists(remote)) {
            git(root_, {"init", "-q", "--bare", remote});
            git(root_, {"clone", "-q", remote, root_ + "/seed"});
        }
        for (const auto& s : subjects) commit(root_ + "/seed", s);
        git(root_ + "/seed", {"push", "-q", "origin", "main"});
    }
    // A clone of the remote at `dir`, tracking main.
    std::string clone_to(const std::string& dir) {
        git(root_, {"clone", "-q", root_ + "/remote.git", dir});
        return dir;
    }
    std::string short_head(const std::string& repo) {
        std::string out = git(repo, {"rev-parse", "--short", "HEAD"});
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
};

}  // namespace borvane::testing
