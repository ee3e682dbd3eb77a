// Where the tunes are read from: the working folder first, then the installed data folder.

#include "music/tune_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scratch_directory.h"

namespace zarox {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;
using testing::WorkingDirectory;

// The result is built from the path's text: `.` and `..` are resolved, the program's name and its
// folder are dropped, and share/games/zarox is added. So /usr/games/zarox leaves /usr and gives
// /usr/share/games/zarox. For /zarox the parent of the root is the root itself.
TEST(TuneFiles, DataFolderSitsBesideTheProgramsFolder) {
    struct Case {
        const char* program;
        const char* folder;
    };
    for (const Case c : {
             Case{"/usr/games/zarox", "/usr/share/games/zarox"},
             Case{"/usr/local/games/zarox", "/usr/local/share/games/zarox"},
             Case{"/tmp/unpacked/usr/games/zarox", "/tmp/unpacked/usr/share/games/zarox"},
             Case{"/opt/z/./games/../games/zarox", "/opt/z/share/games/zarox"},
             Case{"/zarox", "/share/games/zarox"},
             Case{"games/zarox", ""},  // relative: no anchor
             Case{"", ""},
         }) {
        EXPECT_EQ(DataFolderFor(c.program), c.folder) << c.program;
    }
}

TEST(TuneFiles, RunningProgramHasADataFolder) {
    // The call takes no path, so the test pins only what holds wherever the program was built.
    const std::string folder = InstalledDataFolder();
    EXPECT_TRUE(fs::path(folder).is_absolute()) << folder;
    EXPECT_TRUE(folder.ends_with("/share/games/zarox")) << folder;
}

// The working folder wins whenever it has an entry of that name, even one that cannot be
// played, so that nothing changes for a program started beside its tunes.
TEST(TuneFiles, WorkingFolderFirstThenTheDataFolder) {
    const ScratchDirectory root;
    ASSERT_FALSE(root.Path().empty());
    const fs::path here = root.Path() / "here";
    const fs::path data = root.Path() / "data";
    fs::create_directories(here);
    fs::create_directories(data);
    // The bytes are never compared below; only the returned path tells which copy was chosen.
    root.Write("data/both.da1", {1});
    root.Write("here/both.da1", {2});
    root.Write("data/installed.da1", {3});
    root.Write("here/local.da1", {4});
    // A directory here hides the regular file of the same name in the data folder.
    fs::create_directory(here / "folder.da1");
    root.Write("data/folder.da1", {5});
    // The data folder is stricter: a directory there does not count as found, so the bare name
    // comes back.
    fs::create_directory(data / "not-a-file.da1");
    // The link's target does not exist, so a check that follows links would miss this entry and
    // pick the data folder's copy.
    fs::create_symlink(root.Path() / "nowhere", here / "dangling.da1");
    root.Write("data/dangling.da1", {6});
    // Declared after root, so it is destroyed before the folder it points into.
    const WorkingDirectory in_here(here);

    struct Case {
        const char* name;
        std::string expected;
    };
    const std::string installed = (data / "installed.da1").string();
    for (const Case& c : {
             Case{"both.da1", "both.da1"},
             Case{"local.da1", "local.da1"},
             Case{"installed.da1", installed},
             Case{"folder.da1", "folder.da1"},
             Case{"dangling.da1", "dangling.da1"},
             Case{"not-a-file.da1", "not-a-file.da1"},
             Case{"missing.da1", "missing.da1"},
         }) {
        // A missing tune also returns its bare name, so the result alone does not tell found from
        // missing.
        EXPECT_EQ(FindTuneFile(c.name, data.string()), c.expected) << c.name;
    }
    // Without a data folder the working folder is the only place.
    EXPECT_EQ(FindTuneFile("installed.da1", ""), "installed.da1");
}

TEST(TuneFiles, ReasonNamesTheFileAndTheFoldersLookedIn) {
    const ScratchDirectory root;
    ASSERT_FALSE(root.Path().empty());
    root.Write("empty.da1", {});
    const WorkingDirectory in_root(root.Path());
    // Taken from the system after the change of folder, because its spelling can differ from
    // root.Path() where a symlink is involved.
    const std::string here = fs::current_path().string();

    EXPECT_EQ(TuneNotPlayedReason("zrx-info.da1", "zrx-info.da1", "/usr/share/games/zarox"),
              "zrx-info.da1 is neither in " + here + " nor in /usr/share/games/zarox");
    EXPECT_EQ(TuneNotPlayedReason("zrx-info.da1", "zrx-info.da1", ""),
              "zrx-info.da1 is not in " + here);
    // The file exists, so the data folder goes unmentioned and the relative path is shown in full.
    EXPECT_EQ(TuneNotPlayedReason("empty.da1", "empty.da1", "/usr/share/games/zarox"),
              here + "/empty.da1 is not a tune that can be played");
    // An absolute path must appear unchanged, without the working folder in front.
    const std::string elsewhere = root.File("empty.da1");
    EXPECT_EQ(TuneNotPlayedReason("empty.da1", elsewhere, "/somewhere"),
              elsewhere + " is not a tune that can be played");
}

}  // namespace
}  // namespace zarox
