/*
 * Checks the embedded table against the interface build on disk: every built file comes back with
 * its exact bytes, and identical files stored under two names share one compressed copy. It also
 * runs the table generator on awkward file names, compiles its output with a small printer and
 * reads the names back. Content types from signatures and extensions are checked, and so are the
 * rules for which URIs count as the app's own or as external links.
 */
#include "shell/embedded_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/app_uri.hpp"
#include "tests/support/fixture_tree.hpp"
#include "tests/support/scratch.hpp"

namespace borvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

TEST(EmbeddedFiles, EveryBuiltFileIsServedWithItsBytesAndType) {
    const fs::path dist = fs::path(TEST_SOURCE_DIR) / "ui" / "dist";
    std::size_t count = 0;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        // The path relative to dist, with forward slashes and a leading "/", has the same form as
        // the absolute paths the table holds.
        const std::string path = "/" + fs::relative(e.path(), dist).generic_string();
        auto served = serve_embedded(path);
        ASSERT_TRUE(served) << path;
        EXPECT_EQ(served->bytes, read_file(e.path())) << path;
        // The expected type comes from content_type_for on the same bytes, so this checks that
        // serve_embedded labels by content and extension together.
        EXPECT_EQ(served->content_type, content_type_for(path, served->bytes)) << path;
        ++count;
    }
    // Every table entry must match a file on disk, so the table holds nothing beyond the build.
    EXPECT_EQ(count, embedded_files().size());
    EXPECT_FALSE(serve_embedded("/no-such-file.js"));
    EXPECT_FALSE(serve_embedded("index.html")) << "paths are absolute";
}

TEST(EmbeddedFiles, DuplicatePathsShareOneStoredCopy) {
    // Returns the first entry whose path starts with `prefix` and ends with `ext`, which is how a
    // hashed name under /assets is found without knowing its hash.
    auto find = [](std::string_view prefix, std::string_view ext) -> const EmbeddedFile* {
        for (const auto& f : embedded_files()) {
            std::string_view p = f.path;
            if (p.substr(0, prefix.size()) == prefix && p.size() > ext.size() && p.substr(p.size() - ext.size()) == ext)
                return &f;
        }
        return nullptr;
    };
    for (auto [plain, hashed] :
         {std::pair{"/logo.png", "/assets/logo-"}, std::pair{"/mid_position.png", "/assets/mid_position-"}}) {
        const EmbeddedFile* a = find(plain, ".png");
        const EmbeddedFile* b = find(hashed, ".png");
        ASSERT_TRUE(a && b) << "the interface build has no " << plain << " under both names";
        // Equal pointers, not just equal bytes, show the two names share one stored stream.
        EXPECT_EQ(a->compressed, b->compressed) << plain;
        EXPECT_EQ(serve_embedded(a->path)->bytes, serve_embedded(b->path)->bytes);
        EXPECT_EQ(serve_embedded(b->path)->content_type, "image/png");
    }
}

// The generator's table, compiled and read back: every file name, whatever
// bytes it holds, comes back as itself.
TEST(EmbeddedFiles, GeneratedTableKeepsEveryFileName) {
    testing::TempDir dir;
    // Each name holds characters that need escaping in a C++ string literal, and each file's
    // content is its own name.
    std::vector<std::string> names = {
        "/plain.js",        "/quote\"d.js", "/back\\slash.js", "/new\nline\t.js", "/\xe4\xb8\xad\xe6\x96\x87.png",
        "/control\0017.js", "/x\1777.js"};
    for (const auto& name : names) testing::write_file(dir.path() + "/dist" + name, name);
    // Each path is printed followed by a zero byte, because a name may itself contain a line feed
    // or a tab.
    testing::write_file(dir.path() + "/print.cpp", R"(#include <cstdio>
#include "shell/embedded_files.hpp"
int main() { for (const auto& f : borvane::embedded_files()) std::printf("%s%c", f.path, 0); })");
    const std::string table = dir.path() + "/table.cpp", program = dir.path() + "/print";
    const ProgramRun gen = run_program(TEST_BINARY_DIR "/embed_gen", {dir.path() + "/dist", table});
    ASSERT_TRUE(gen.succeeded()) << gen.err;
    const ProgramRun cc = run_program(TEST_CXX_COMPILER, {"-std=c++20", "-I", TEST_SOURCE_DIR "/src", table,
                                                          dir.path() + "/print.cpp", "-o", program});
    ASSERT_TRUE(cc.succeeded()) << cc.err;
    const ProgramRun printed = run_program(program, {});
    ASSERT_TRUE(printed.succeeded());

    std::vector<std::string> got;
    // Every path ends with a zero byte, so splitting at zeros yields exactly one piece per path
    // and leaves no trailing remainder.
    for (std::size_t at = 0, end; (end = printed.out.find('\0', at)) != std::string::npos; at = end + 1)
        got.push_back(printed.out.substr(at, end - at));
    // The names are sorted because the comparison expects the generated table to list paths in
    // sorted order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(got, names);
}

TEST(EmbeddedFiles, ContentTypes) {
    const std::string png("\x89PNG\r\n\x1a\n....", 12);
    // The explicit length keeps the zero bytes, which would otherwise end the string.
    const std::string ico("\x00\x00\x01\x00\x06\x00", 6);
    struct Case {
        const char* path;
        std::string bytes;
        const char* type;
    };
    const std::vector<Case> cases = {
        {"/index.html", "<!doctype html>", "text/html"},
        {"/assets/index-AbC_12-x.js", "export{}", "text/javascript"},
        {"/assets/index-1.css", "body{}", "text/css"},
        {"/favicon.ico", ico, "image/vnd.microsoft.icon"},
        {"/logo.png", png, "image/png"},
        {"/picture.bin", png, "image/png"},  // leading bytes win over the name
        {"/fake.png.js", "console.log(1)", "text/javascript"},
        {"/x.jpg", "\xff\xd8\xff\xe0", "image/jpeg"},
        {"/x.gif", "GIF89a..", "image/gif"},
        {"/x.webp", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
    };
    // `/picture.bin` expects image/png from its bytes, and `/fake.png.js` expects text/javascript
    // because its bytes match no signature.
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
}

// App URIs must use the lowercase borvane scheme with a host of exactly localhost. External links
// are http(s), mailto or tel, and HTTPS in capitals is accepted too. File paths, javascript, ftp,
// the app's own URIs and empty strings are rejected.
TEST(AppUri, OnlyTheApplicationsOwnPagesCount) {
    for (const char* uri : {"borvane://localhost/index.html", "borvane://localhost", "borvane://localhost/?x#y"})
        EXPECT_TRUE(is_app_uri(uri)) << uri;
    for (const char* uri : {"borvane://localhost.evil/index.html", "borvane://other/index.html", "http://localhost/",
                            "about:blank", "data:text/html,x", "file:///index.html", "", "BORVANE://localhost/"})
        EXPECT_FALSE(is_app_uri(uri)) << uri;

    for (const char* uri : {"https://example.org/", "http://x", "mailto:a@b.c", "tel:+123", "HTTPS://x"})
        EXPECT_TRUE(is_external_link(uri)) << uri;
    for (const char* uri :
         {"file:///etc/passwd", "/etc/passwd", "javascript:alert(1)", "ftp://x", "borvane://localhost/", ""})
        EXPECT_FALSE(is_external_link(uri)) << uri;
}

}  // namespace
}  // namespace borvane
