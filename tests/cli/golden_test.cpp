// Golden cases: each folder holds a hex file, the arguments, the expected
// standard output (with @VERSION@ for the banner's version) and error, and the expected image ("image"; no such file
// means that no output may be created). Runs in good/ exit 0, in bad/ 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support.h"

namespace zumarok {
namespace {

namespace fs = std::filesystem;
using test::read_file;

const char* const CASE_FILES[] = {"args", "stdout", "stderr", "image"};

bool is_case_file(const fs::path& path) {
    for (const char* name : CASE_FILES)
        if (path.filename() == name) return true;
    return false;
}

void check_folder(const fs::path& folder, int status) {
    SCOPED_TRACE(folder.string());
    std::vector<std::string> args;
    std::istringstream words(read_file((folder / "args").string()));
    for (std::string word; words >> word;) args.push_back(word);
    ASSERT_FALSE(args.empty());

    test::TempDir dir;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!is_case_file(entry.path())) dir.write(entry.path().filename().string(), read_file(entry.path().string()));

    const test::RunOutput got = test::run_in(dir, args);
    // The banner's version stands as @VERSION@ in the folders.
    std::string expected_out = read_file((folder / "stdout").string());
    const std::string version = "@VERSION@";
    if (const std::size_t at = expected_out.find(version); at != std::string::npos)
        expected_out.replace(at, version.size(), ZUMAROK_VERSION);
    EXPECT_EQ(got.out, expected_out);
    EXPECT_EQ(got.err, read_file((folder / "stderr").string()));
    EXPECT_EQ(got.status, status);
    const std::string output = make_output_name(args[0]);
    if (fs::exists(folder / "image")) {
        ASSERT_TRUE(dir.exists(output));
        EXPECT_TRUE(dir.read(output) == read_file((folder / "image").string())) << "image differs";
    } else {
        EXPECT_FALSE(dir.exists(output));
    }
}

TEST(Golden, GoodAndBadFolders) {
    int folders = 0;
    for (const auto& [kind, status] : {std::pair{"good", 0}, std::pair{"bad", 1}}) {
        for (const auto& entry : fs::directory_iterator(fs::path(ZUMAROK_GOLDEN_DIR) / kind)) {
            check_folder(entry.path(), status);
            ++folders;
        }
    }
    EXPECT_GT(folders, 0);
}

}  // namespace
}  // namespace zumarok
