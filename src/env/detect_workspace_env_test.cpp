/*
 * Tests workspace detection against throwaway folder trees. The WorkspaceTest fixture makes a
 * temporary root with a fixture /dev and a home folder, points HOME there and clears the conda,
 * cache and USERPROFILE settings for the test's lifetime. Each test lays out folders and files,
 * then calls detect_in, which runs detect_workspace from a chosen current folder with the
 * fixture's device roots. The cases cover finding the workspace above the repository, the
 * home-folder fallbacks, interpreter ranking, calibration, the cache setting, the JSON record and
 * the command wrapper.
 */
#include "env/detect_workspace_env.hpp"

#include <gtest/gtest.h>

#include "env/env_commands.hpp"
#include "tests/support/fixture_tree.hpp"

namespace borvane {
namespace {

using namespace testing;

// A scratch world: a fixture /dev, a home folder, and no conda or cache
// settings inherited from whoever runs the tests.
class WorkspaceTest : public ::testing::Test {
protected:
    TempDir tmp_;
    // Resolved with canonical so that expected paths built from it match paths derived from the
    // current folder, whose links are resolved. Members initialise in declaration order, so tmp_
    // must stay above this line.
    const std::string root_ = canonical(tmp_.path());
    const std::string home_ = root_ + "/home";
    DeviceRoots roots_{root_ + "/dev", root_ + "/dev/serial/by-id"};
    ScopedEnv home_env_{"HOME", home_};
    // Clearing these for the fixture's lifetime keeps the running shell's settings from changing
    // which home, interpreter or cache the detection picks.
    ScopedEnv profile_{"USERPROFILE", std::nullopt};
    ScopedEnv conda_{"CONDA_PREFIX", std::nullopt};
    ScopedEnv cache_{"HF_LEROBOT_HOME", std::nullopt};

    void SetUp() override {
        make_dirs(home_);
        make_dirs(roots_.dev);
    }
    // A workspace folder holding the repository.
    std::string workspace(const std::string& dir) {
        make_dirs(dir + "/lerobot_borvane/src");
        return dir;
    }
    // Creates the folder if needed and changes into it for this one call only; ScopedCwd restores
    // the previous folder on return, so a test can call this repeatedly with different folders.
    WorkspaceEnv detect_in(const std::string& cwd) {
        make_dirs(cwd);
        ScopedCwd in(cwd);
        return detect_workspace(roots_);
    }
};

// The first home-folder candidate: the folder "borvane" inside "work".
std::string work_candidate(const std::string& home) { return home + "/work" + "/borvane"; }

TEST_F(WorkspaceTest, FindsTheFolderAboveTheRepositoryFromInsideIt) {
    const std::string ws = workspace(root_ + "/projects/ws");
    workspace(work_candidate(home_));  // an ancestor of the current folder wins over the home folder
    const WorkspaceEnv env = detect_in(ws + "/lerobot_borvane/src");
    EXPECT_EQ(env.workspace_dir, ws);
    EXPECT_EQ(env.lerobot_dir, ws + "/lerobot_borvane");
    // Detection started in the workspace itself, not below it, gives the same folder.
    EXPECT_EQ(detect_in(ws).workspace_dir, ws);
}

TEST_F(WorkspaceTest, FallsBackToTheHomeFolderCandidatesInOrder) {
    const std::string elsewhere = root_ + "/elsewhere";
    workspace(home_ + "/borvane");
    EXPECT_EQ(detect_in(elsewhere).workspace_dir, home_ + "/borvane");
    // Once the work candidate exists it is chosen over home/borvane, which shows it is tried
    // first.
    workspace(work_candidate(home_));
    EXPECT_EQ(detect_in(elsewhere).workspace_dir, work_candidate(home_));
}

TEST_F(WorkspaceTest, OnlyAFolderOrALinkToOneCountsAsTheRepository) {
    const std::string with_file = root_ + "/with_file";
    write_file(with_file + "/lerobot_borvane", "not a folder");
    WorkspaceEnv env = detect_in(with_file);
    // No candidate: the current folder, and a repository folder that does not exist.
    EXPECT_EQ(env.workspace_dir, with_file);
    EXPECT_EQ(env.lerobot_dir, with_file + "/lerobot_borvane");

    const std::string with_link = root_ + "/with_link";
    make_dirs(root_ + "/real_repo");
    // A link to a folder counts: started from sub, the search climbs to with_link because its
    // lerobot_borvane resolves to a folder.
    make_link(root_ + "/real_repo", with_link + "/lerobot_borvane");
    EXPECT_EQ(detect_in(with_link + "/sub").workspace_dir, with_link);
}

TEST_F(WorkspaceTest, PicksTheFirstInterpreterThatIsARegularFile) {
    const std::string ws = workspace(root_ + "/ws");
    const std::string conda = root_ + "/conda";
    write_file(conda + "/bin/python");
    ScopedEnv conda_env("CONDA_PREFIX", conda);
    EXPECT_EQ(detect_in(ws).python_path, conda + "/bin/python");

    // Each step adds a higher-ranked candidate and expects it to win: the repository's .venv beats
    // conda, the workspace's .venv beats the repository's, and .venv-official beats .venv once it
    // is a regular file.
    write_file(ws + "/lerobot_borvane/.venv/bin/python");
    EXPECT_EQ(detect_in(ws).python_path, ws + "/lerobot_borvane/.venv/bin/python");

    write_file(root_ + "/real_python");
    make_link(root_ + "/real_python", ws + "/.venv/bin/python");
    EXPECT_EQ(detect_in(ws).python_path, ws + "/.venv/bin/python");  // a link to a file counts

    make_link(root_ + "/gone", ws + "/.venv-official/bin/python");
    EXPECT_EQ(detect_in(ws).python_path, ws + "/.venv/bin/python");  // a dangling link does not
    // The same path is cleared and refilled, so only the kind of entry changes between the two
    // checks.
    std::filesystem::remove(ws + "/.venv-official/bin/python");
    make_dirs(ws + "/.venv-official/bin/python");
    EXPECT_EQ(detect_in(ws).python_path, ws + "/.venv/bin/python");  // nor a folder
    std::filesystem::remove(ws + "/.venv-official/bin/python");
    write_file(ws + "/.venv-official/bin/python");
    EXPECT_EQ(detect_in(ws).python_path, ws + "/.venv-official/bin/python");
}

TEST_F(WorkspaceTest, IgnoresACondaPrefixThatIsNotText) {
    const std::string ws = workspace(root_ + "/ws");
    const std::string conda = root_ + "/conda\xFF";
    write_file(conda + "/bin/python");
    ScopedEnv conda_env("CONDA_PREFIX", conda);
    const std::string python = detect_in(ws).python_path;
    // The prefix with the stray byte is not valid UTF-8, so its interpreter is skipped although
    // the file exists; with no other candidate in the workspace the result is one of the system
    // fallbacks, which differ by machine.
    EXPECT_NE(python, conda + "/bin/python");
    EXPECT_TRUE(python == "/usr/bin/python3" || python == "/opt/homebrew/bin/python3" || python == "python3") << python;
}

TEST_F(WorkspaceTest, NeedsBothCalibrationFiles) {
    const std::string ws = workspace(root_ + "/ws");
    const std::string calib = home_ + "/.cache/huggingface/lerobot/calibration/teleoperators/so_leader";
    write_file(calib + "/so101_leader_bi_left.json", "{}");
    EXPECT_FALSE(detect_in(ws).calibration_exists);
    make_dirs(calib + "/so101_leader_bi_right.json");  // a folder is no file
    EXPECT_FALSE(detect_in(ws).calibration_exists);
    std::filesystem::remove(calib + "/so101_leader_bi_right.json");
    write_file(calib + "/so101_leader_bi_right.json", "{}");
    EXPECT_TRUE(detect_in(ws).calibration_exists);
}

TEST_F(WorkspaceTest, AnEmptyCacheSettingMeansTheCurrentFolder) {
    const std::string ws = workspace(root_ + "/ws");
    // An empty value makes the cache root the current folder, here the workspace, so calibration
    // and datasets are looked for directly under ws.
    ScopedEnv cache("HF_LEROBOT_HOME", "");
    const std::string calib = ws + "/calibration/teleoperators/so_leader";
    write_file(calib + "/so101_leader_bi_left.json", "{}");
    write_file(calib + "/so101_leader_bi_right.json", "{}");
    write_file(ws + "/local/demo/meta/info.json", R"({"total_episodes":3})");
    const WorkspaceEnv env = detect_in(ws);
    EXPECT_TRUE(env.calibration_exists);
    ASSERT_EQ(env.datasets.size(), 1u);
    EXPECT_EQ(env.datasets[0].repo_id, "local/demo");
}

TEST_F(WorkspaceTest, AssemblesTheRecordInItsKeyOrder) {
    const std::string ws = workspace(root_ + "/ws");
    write_file(roots_.dev + "/ttyACM0");
    // The step folders are made out of order; the record lists them in descending byte order, so
    // last comes before the numbered steps because a letter sorts after a digit.
    for (const char* step : {"050000", "last", "020000"}) {
        write_file(ws + "/outputs/act_bv2pro_pick_place/checkpoints/" + step + "/pretrained_model/config.json", "{}");
    }
    const std::string cache = root_ + "/cache";
    ScopedEnv cache_env("HF_LEROBOT_HOME", cache);
    write_file(cache + "/local/bv2pro_pick_place/meta/info.json", R"({"total_episodes":12})");
    // A dataset reporting zero episodes is left out of the record, as the expected datasets array
    // shows.
    write_file(cache + "/local/empty/meta/info.json", R"({"total_episodes":0})");

    const std::string run = ws + "/outputs/act_bv2pro_pick_place/checkpoints/";
    Json expected;
    expected["workspace_dir"] = ws;
    expected["lerobot_dir"] = ws + "/lerobot_borvane";
    // The interpreter depends on what the machine has installed, so the expected value is taken
    // from a detection run.
    expected["python_path"] = detect_in(ws).python_path;
    expected["detected_ports"] = {roots_.dev + "/ttyACM0"};
    expected["checkpoints"] = {run + "last/pretrained_model", run + "050000/pretrained_model",
                               run + "020000/pretrained_model"};
    expected["calibration_exists"] = false;
    expected["datasets"] = Json::array({Json{{"repo_id", "local/bv2pro_pick_place"}, {"total_episodes", 12}}});
    // Comparing the dumps checks the key order as well as the values.
    EXPECT_EQ(to_json(detect_in(ws)).dump(), expected.dump());

    // Without an outputs folder, or with a file in its place, there are no checkpoints.
    std::filesystem::remove_all(ws + "/outputs");
    EXPECT_TRUE(detect_in(ws).checkpoints.empty());
    write_file(ws + "/outputs");
    EXPECT_TRUE(detect_in(ws).checkpoints.empty());
}

TEST_F(WorkspaceTest, TheCommandAnswersTheRecord) {
    ScopedCwd in(workspace(root_ + "/ws"));
    const Reply reply = cmd_detect_workspace_env();
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value["workspace_dir"], root_ + "/ws");
    // Seven keys: the record carries the display texts but not workspace_path or repository_path.
    EXPECT_EQ(reply.value.size(), 7u);
}

}  // namespace
}  // namespace borvane
