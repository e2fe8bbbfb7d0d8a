// The checkpoint and dataset walks on fixture trees.
#include <algorithm>

#include <gtest/gtest.h>

#include "env/checkpoint_scan.hpp"
#include "env/dataset_scan.hpp"
#include "env/env_commands.hpp"
#include "tests/support/fixture_tree.hpp"

namespace borvane {
namespace {

using namespace testing;

// Writes the config.json whose presence marks a checkpoint; the scans report the pretrained_model
// folder below dir, not dir itself.
void checkpoint(const std::string& dir) { write_file(dir + "/pretrained_model/config.json", "{}"); }

// Puts paths in descending byte order, the order cmd_output_checkpoints returns, so the walk's own
// visiting order does not affect the check.
std::vector<std::string> sorted_descending(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    std::reverse(v.begin(), v.end());
    return v;
}

// The look-up before an autonomous run: what is on disk, links followed, and
// only a checkpoint whose saving got as far as its config.json.
TEST(CheckpointScan, TheLookUpSeesWhatIsOnDisk) {
    TempDir tmp;
    const std::string run = tmp.path() + "/outputs/act/checkpoints";
    checkpoint(run + "/last");
    // The relative link resolves to "last", so the checkpoint is seen through it; the dangling
    // link points at a name that never exists.
    make_link("last", run + "/linked");
    make_link("deleted", run + "/dangling");
    make_dirs(run + "/020000/pretrained_model");  // half-written: weights first, config.json last
    write_file(run + "/020000/pretrained_model/model.safetensors", "");
    // config.json must be a regular file; a folder under that name does not make a checkpoint.
    make_dirs(run + "/030000/pretrained_model/config.json");  // a folder by that name
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {run + "/last/pretrained_model", true},
        {run + "/linked/pretrained_model", true},
        {run + "/deleted/pretrained_model", false},
        {run + "/dangling", false},
        {run + "/020000/pretrained_model", false},
        {run + "/030000/pretrained_model", false},
        {run + "/last", false},
        {"", false},
    };
    // Every case answers ok; absence is a false value, not an error. The checkpoint folder itself
    // ("last") and the empty path both answer false.
    for (const auto& c : cases) {
        const Reply reply = cmd_checkpoint_exists(c.path);
        ASSERT_TRUE(reply.ok);
        EXPECT_EQ(reply.value, Json(c.exists)) << c.path;
    }
    // With "last" gone, the link dangles, and the same path that answered true now answers false.
    std::filesystem::remove_all(run + "/last");
    EXPECT_EQ(cmd_checkpoint_exists(run + "/linked/pretrained_model").value, Json(false));
}

// What a training's output folder holds, wherever it lies, newest first, each
// checkpoint with the dataset its train_config.json names.
TEST(CheckpointScan, AnOutputFolderListsItsCheckpointsWithTheirDataset) {
    TempDir tmp;
    const std::string out = tmp.path() + "/elsewhere/act_pick";
    const std::string checkpoints = out + "/checkpoints";
    // The configs cover a valid one, one with an extra key, none written, a non-string repo_id, a
    // dataset that is not an object, and truncated JSON; each bad one yields a null repo_id.
    const struct {
        const char* step;
        std::string train_config;  // empty: none written
    } saved[] = {
        {"010000", R"({"dataset":{"repo_id":"lab/pick"},"steps":20000})"},
        {"020000", R"({"dataset":{"repo_id":"lab/pick"}})"},
        {"last", R"({"dataset":{"repo_id":"lab/pick"}})"},
        {"000500", ""},
        {"000600", R"({"dataset":{"repo_id":7}})"},
        {"000700", R"({"dataset":"lab/pick"})"},
        {"000800", R"({"dataset":{"repo_id":)"},
    };
    for (const auto& s : saved) {
        checkpoint(checkpoints + "/" + s.step);
        if (!s.train_config.empty()) {
            write_file(checkpoints + "/" + s.step + "/pretrained_model/train_config.json", s.train_config);
        }
    }
    // This folder has no config.json, so it is absent from the expected list.
    make_dirs(checkpoints + "/030000/pretrained_model");  // not saved yet: no config.json

    const Reply reply = cmd_output_checkpoints(out);
    ASSERT_TRUE(reply.ok);
    std::vector<std::string> got;
    for (const auto& c : reply.value) {
        // Cuts the prefix and its slash, so each entry reads "step/pretrained_model=repo", with
        // "?" for a null repo_id.
        got.push_back(c["path"].get<std::string>().substr(checkpoints.size() + 1) + "=" +
                      (c["repo_id"].is_string() ? c["repo_id"].get<std::string>() : "?"));
    }
    // Descending byte order puts "last" first, because letters sort after digits; zero-padded
    // steps then fall in numeric order, 020000 before 010000.
    EXPECT_EQ(got, (std::vector<std::string>{"last/pretrained_model=lab/pick", "020000/pretrained_model=lab/pick",
                                             "010000/pretrained_model=lab/pick", "000800/pretrained_model=?",
                                             "000700/pretrained_model=?", "000600/pretrained_model=?",
                                             "000500/pretrained_model=?"}));
    // Checks that "path" is the first key of each entry object.
    EXPECT_EQ(reply.value[0].dump().substr(0, 8), R"({"path":)");

    // A missing folder and the empty string each give ok with an empty array.
    for (const std::string missing : {tmp.path() + "/none", std::string()}) {
        const Reply empty = cmd_output_checkpoints(missing);
        ASSERT_TRUE(empty.ok);
        EXPECT_EQ(empty.value, Json::array()) << missing;
    }
}

TEST(CheckpointScan, FindsCheckpointsOfEveryRun) {
    TempDir tmp;
    const std::string out = tmp.path() + "/outputs";
    checkpoint(out + "/act_bv2pro_pick_place/checkpoints/050000");
    checkpoint(out + "/act_bv2pro_pick_place/checkpoints/last");
    checkpoint(out + "/diffusion_run/checkpoints/000100");
    // Only the link is a checkpoint here, and it is listed under its own name.
    make_link("../../diffusion_run/checkpoints/000100", out + "/zz_linked/checkpoints/best");

    std::vector<std::string> found;
    scan_checkpoints(out, 0, found);
    // Compared after sorting, because the order the walk visits runs in is not asserted.
    EXPECT_EQ(sorted_descending(found), (std::vector<std::string>{
                                            out + "/zz_linked/checkpoints/best/pretrained_model",
                                            out + "/diffusion_run/checkpoints/000100/pretrained_model",
                                            out + "/act_bv2pro_pick_place/checkpoints/last/pretrained_model",
                                            out + "/act_bv2pro_pick_place/checkpoints/050000/pretrained_model",
                                        }));
}

TEST(CheckpointScan, StopsAtCheckpointsAndAtTheDepthLimit) {
    TempDir tmp;
    const std::string out = tmp.path() + "/outputs";
    // config.json missing: searched further; a checkpoint inside a checkpoint is not.
    write_file(out + "/a/pretrained_model/notes.txt");
    // a/pretrained_model has no config.json, so it is not a checkpoint, and the walk goes on into
    // it and finds inner.
    checkpoint(out + "/a/pretrained_model/inner");
    checkpoint(out + "/b");
    // b is a checkpoint, so the walk stops there and b/pretrained_model/nested is not listed.
    checkpoint(out + "/b/pretrained_model/nested");
    write_file(out + "/c/pretrained_model/config.json/oops");  // config.json is a folder
    write_file(out + "/file_not_folder");
    // The pretrained_model folder six levels below the root is found, seven is not.
    checkpoint(out + "/1/2/3/4/5");
    checkpoint(out + "/x/2/3/4/5/6");

    std::vector<std::string> found;
    scan_checkpoints(out, 0, found);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{
                         out + "/1/2/3/4/5/pretrained_model",
                         out + "/a/pretrained_model/inner/pretrained_model",
                         out + "/b/pretrained_model",
                     }));

    found.clear();
    // A missing root and a root that is a plain file each add nothing and do not fail.
    scan_checkpoints(tmp.path() + "/missing", 0, found);
    scan_checkpoints(out + "/file_not_folder", 0, found);
    EXPECT_TRUE(found.empty());
}

// A dataset is a folder holding meta/info.json, whose text supplies the episode count.
void dataset(const std::string& dir, const std::string& info) { write_file(dir + "/meta/info.json", info); }

TEST(DatasetScan, ListsDatasetsWithTheirPathBelowTheRoot) {
    TempDir tmp;
    const std::string root = tmp.path() + "/lerobot";
    dataset(root + "/local/bv2pro_pick_place", R"({"codebase_version":"v2.1","total_episodes":12})");
    dataset(root + "/top_level", R"({"total_episodes":1})");
    // Found at this depth; five_deep, one level lower, is missing from the expected list.
    dataset(root + "/a/b/c/four_deep", R"({"total_episodes":4})");
    dataset(root + "/a/b/c/d/five_deep", R"({"total_episodes":5})");
    // The expected id shows the backslash turned into a path separator and the invalid byte
    // replaced.
    dataset(root + "/odd\\name\xFF", R"({"total_episodes":2})");
    // The same dataset is listed under every name that reaches it: through the linked folder,
    // through the alias, and through a link to a folder outside the root.
    make_link(root + "/local", root + "/linked");                       // a folder of datasets
    make_link(root + "/local/bv2pro_pick_place", root + "/lab/alias");  // one dataset
    make_link(tmp.path() + "/kept/elsewhere", root + "/lab/moved");     // one kept outside the cache
    dataset(tmp.path() + "/kept/elsewhere", R"({"total_episodes":7})");

    std::vector<DatasetInfo> found;
    scan_datasets(root, root, 0, found);
    std::vector<std::string> got;
    for (const auto& d : found) got.push_back(d.repo_id + "=" + std::to_string(d.total_episodes));
    std::sort(got.begin(), got.end());
    // Every name the recording script can reach a dataset under is listed.
    EXPECT_EQ(got, (std::vector<std::string>{"a/b/c/four_deep=4", "lab/alias=12", "lab/moved=7",
                                             "linked/bv2pro_pick_place=12", "local/bv2pro_pick_place=12",
                                             "odd/name\xEF\xBF\xBD=2", "top_level=1"}));
    // Checks that repo_id is the first key of a dataset's JSON.
    EXPECT_EQ(to_json(found.front()).dump().substr(0, 11), R"({"repo_id":)");
}

TEST(DatasetScan, SkipsLibraryFoldersAndBadCountsWithoutDescending) {
    TempDir tmp;
    const std::string root = tmp.path() + "/lerobot";
    // These names are skipped both at the root and deeper down, and the walk does not descend into
    // them, so inside is never listed.
    for (const char* name : {"calibration", "hub", "videos", "meta", "data"}) {
        dataset(root + "/" + name, R"({"total_episodes":3})");
        dataset(root + "/user/" + name, R"({"total_episodes":3})");
        dataset(root + "/" + name + "/inside", R"({"total_episodes":3})");
    }
    struct Bad {
        const char* name;
        std::string info;
    };
    // Each bad info text rejects its folder: zero, a fraction, a negative number, a string, a
    // missing key, a non-object, exponent notation, broken JSON, invalid UTF-8, and a value past
    // 32 bits. The walk also stops at each of these folders.
    const Bad bad[] = {{"zero", R"({"total_episodes":0})"},
                       {"fraction", R"({"total_episodes":12.5})"},
                       {"negative", R"({"total_episodes":-3})"},
                       {"string", R"({"total_episodes":"7"})"},
                       {"missing", R"({"fps":30})"},
                       {"array", R"([{"total_episodes":3}])"},
                       {"exponent", R"({"total_episodes":1e2})"},
                       {"broken", R"({"total_episodes":)"},
                       {"not_utf8", "{\"total_episodes\":3,\"x\":\"\xFF\"}"},
                       {"huge", R"({"total_episodes":4294967296})"}};
    for (const auto& b : bad) {
        dataset(root + "/" + b.name, b.info);
        dataset(root + "/" + b.name + "/below", R"({"total_episodes":9})");  // never reached
    }
    // meta/info.json as a folder: no dataset, and the walk goes on below.
    make_dirs(root + "/folder_info/meta/info.json");
    dataset(root + "/folder_info/real", R"({"total_episodes":6})");

    std::vector<DatasetInfo> found;
    scan_datasets(root, root, 0, found);
    // Only folder_info/real remains after all of the skipping.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].repo_id, "folder_info/real");
    EXPECT_EQ(found[0].total_episodes, 6u);

    found.clear();
    scan_datasets(tmp.path() + "/missing", tmp.path() + "/missing", 0, found);
    EXPECT_TRUE(found.empty());
}

TEST(DatasetScan, LinkLoopsListEachDatasetOnce) {
    TempDir tmp;
    const std::string root = tmp.path() + "/lerobot";
    dataset(root + "/local/bv2pro_pick_place", R"({"total_episodes":12})");
    // Links to the same folder, to its parent and to the root form loops; the walk still ends and
    // lists the dataset only under its real path.
    make_link(".", root + "/local/self");
    make_link("..", root + "/local/up");
    make_link(root, root + "/local/root");

    std::vector<DatasetInfo> found;
    scan_datasets(root, root, 0, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].repo_id, "local/bv2pro_pick_place");
}

// Asked when a recording starts: the folder the script opens for the id,
// whether or not the scan reaches it.
TEST(DatasetScan, TheLookUpOfAnIdSeesWhatTheScanPassesOver) {
    TempDir tmp;
    const std::string root = tmp.path() + "/lerobot";
    // The look-up resolves ids under the folder this variable names, here the fixture root.
    ScopedEnv cache("HF_LEROBOT_HOME", root);
    dataset(root + "/local/data", R"({"total_episodes":3})");    // a library folder's name
    dataset(root + "/a/b/c/d/five", R"({"total_episodes":5})");  // below the scan's depth
    dataset(tmp.path() + "/kept/real", R"({"total_episodes":4})");
    make_link(tmp.path() + "/kept/real", root + "/lab/linked");
    dataset(root + "/local/zero", R"({"total_episodes":0})");
    dataset(root + "/local/broken", R"({"total_episodes":)");
    make_dirs(root + "/local/empty_folder");
    // The look-up finds ids the scan passes over: a library folder's name, one below the depth
    // limit, and one reached through a link. A zero or broken info file counts as existing with 0
    // episodes. A folder without info, an unknown id and the empty id do not exist.
    const struct {
        std::string id;
        bool exists;
        unsigned episodes;
    } cases[] = {
        {"local/data", true, 3},   {"a/b/c/d/five", true, 5},        {"lab/linked", true, 4},  {"local/zero", true, 0},
        {"local/broken", true, 0}, {"local/empty_folder", false, 0}, {"local/none", false, 0}, {"", false, 0},
    };
    for (const auto& c : cases) {
        const Reply reply = cmd_dataset_status(c.id);
        ASSERT_TRUE(reply.ok);
        // Comparing the dumps also checks the key order: exists, then total_episodes.
        EXPECT_EQ(reply.value.dump(), Json({{"exists", c.exists}, {"total_episodes", c.episodes}}).dump()) << c.id;
    }
}

TEST(CheckpointScan, LinkLoopsListEachCheckpointOnce) {
    TempDir tmp;
    const std::string out = tmp.path() + "/outputs";
    checkpoint(out + "/act_run/checkpoints/050000");
    // The loops run through a self link, a link up to outputs and a link from inside the
    // checkpoint back to the root; the one checkpoint still appears exactly once.
    make_link(".", out + "/act_run/self");
    make_link("../..", out + "/act_run/checkpoints/outputs");
    make_link(out, out + "/act_run/checkpoints/050000/top");

    std::vector<std::string> found;
    scan_checkpoints(out, 0, found);
    EXPECT_EQ(found, (std::vector<std::string>{out + "/act_run/checkpoints/050000/pretrained_model"}));
}

TEST(DatasetScan, EpisodeCountTakesTheLargestUnsigned32BitValue) {
    // The largest unsigned 32-bit value is accepted; the "huge" case above shows that one more is
    // rejected.
    EXPECT_EQ(episode_count(R"({"total_episodes":4294967295})"), 4294967295u);
    // Whitespace around the tokens is allowed, but any trailing text after the JSON value rejects
    // the whole input.
    EXPECT_EQ(episode_count(" {\"total_episodes\" : 50} \n"), 50u);
    EXPECT_FALSE(episode_count(R"({"total_episodes":50} trailing)"));
}

}  // namespace
}  // namespace borvane
