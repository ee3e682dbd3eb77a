/*
 * Checks ApplicationFileText, which lays the answers out as text, and WriteApplicationFile, which
 * saves them as zarox.app in the current directory. SaveAndCatch turns a thrown ProgramExit into a
 * value, and Listing compares the whole directory, so a leftover temporary file shows as well as a
 * damaged old one. UnprivilegedScope, FileSizeLimit and Faults change the state of the whole
 * process and undo it on destruction; the tests let them end before the results are checked. Cases
 * that need the super-user or a mount are skipped where these are not to be had.
 */
#include "application/application_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "application_example.h"
#include "runtime/program_exit.h"
#include "scratch_directory.h"

namespace zarox {
namespace {

namespace fs = std::filesystem;

using testing::ExampleAnswers;
using testing::kExampleFile;

// Every answer names its own place, so a label in the wrong line shows.
ApplicationAnswers AllYesAnswers() {
    ApplicationAnswers answers;
    for (std::size_t i = 0; i < answers.Personal.size(); ++i)
        answers.Personal[i] = "p" + std::to_string(i + 1);
    for (std::size_t i = 0; i < answers.Artist.size(); ++i)
        answers.Artist[i] = "a" + std::to_string(i + 1);
    for (std::size_t i = 0; i < answers.Coder.size(); ++i)
        answers.Coder[i] = "c" + std::to_string(i + 1);
    for (std::size_t i = 0; i < answers.Distro.size(); ++i)
        answers.Distro[i] = "d" + std::to_string(i + 1);
    for (std::size_t i = 0; i < answers.AssetLines.size(); ++i)
        answers.AssetLines[i] = "line " + std::to_string(i + 1);
    answers.ArtistAnswer = 'Y';
    answers.CoderAnswer = 'Y';
    answers.DistroAnswer = 'Y';
    return answers;
}

// The labels are right-aligned to 13 characters and followed by a colon and a blank, so the second
// address line, which has no label, starts with 15 blanks. The rules around the title are 34
// dashes long, those between the sections 33.
constexpr std::string_view kAllYesFile =
    "----------------------------------\r\n"
    "::> application for membership <::\r\n"
    "----------------------------------\r\n"
    "        ALIAS: p1\r\n"
    "    REAL NAME: p2\r\n"
    "      ADDRESS: p3\r\n"
    "               p4\r\n"
    "        VOICE: p5\r\n"
    "         DATA: p6\r\n"
    "---------------------------------\r\n"
    "       ARTIST: Y\r\n"
    "         TYPE: a1\r\n"
    "      YRS EXP: a2\r\n"
    "      PROGRAM: a3\r\n"
    "   OUT OF TEN: a4\r\n"
    "  FAVE ARTIST: a5\r\n"
    "   FAVE GROUP: a6\r\n"
    "        LOGOS: a7\r\n"
    "         PICS: a8\r\n"
    "---------------------------------\r\n"
    "        CODER: Y\r\n"
    "         TYPE: c1\r\n"
    "      YRS EXP: c2\r\n"
    "     LANGUAGE: c3\r\n"
    "   OUT OF TEN: c4\r\n"
    "   FAVE CODER: c5\r\n"
    "   FAVE GROUP: c6\r\n"
    "---------------------------------\r\n"
    "       DISTRO: Y\r\n"
    "NAME OF BOARD: d1\r\n"
    " HOURS ONLINE: d2\r\n"
    "    BAUD RATE: d3\r\n"
    "   OUT OF TEN: d4\r\n"
    " NUM OF NODES: d5\r\n"
    "    NUMBER(S): d6\r\n"
    "---------------------------------\r\n"
    "line 1\r\n"
    "line 2\r\n"
    "line 3\r\n"
    "line 4\r\n"
    "line 5\r\n"
    "---------------------------------\r\n"
    "          end of file\r\n";

// Splits at CR LF and keeps empty lines, but the line end at the very end starts no further line:
// "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));  // an unterminated last line
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A file that cannot be opened reads as empty, so a missing one fails a comparison with non-empty
// text.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates a file that is there and writes into it, so its owner and mode stay as they were.
void WriteWhole(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a directory holds: name -> contents ("<dir>" for a directory, "-> target" for a link).
std::map<std::string, std::string> Listing(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Asked first, because is_directory follows links and would report a link to a directory
        // as the directory itself.
        if (entry.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            files[name] = "<dir>";
        } else {
            files[name] = ReadWhole(entry.path());
        }
    }
    return files;
}

// WriteApplicationFile's fatal error, or an empty one when it returned.
ProgramExit SaveAndCatch(const ApplicationAnswers& answers) {
    try {
        WriteApplicationFile(answers);
    } catch (const ProgramExit& exit) {
        return exit;
    }
    // The tests read a save that worked from this default value: exit code 0 and an empty report.
    return {};
}

constexpr std::string_view kOldFile = "old application\r\n";

// Each test runs in a directory of its own as the current directory.
class ApplicationFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // Checked before the directory is entered; a fatal failure in SetUp keeps the test body
        // from running, so no test saves into the directory the program was started from.
        ASSERT_FALSE(scratch_.Path().empty()) << std::strerror(errno);
        dir_ = scratch_.Path();
        in_dir_.emplace(dir_);
    }
    void TearDown() override {
        in_dir_.reset();
        // MNT_DETACH takes the mount out of the tree even if something still uses it, where a
        // plain unmount would fail as busy. This happens before the members are destroyed, so the
        // mount is gone before scratch_ is.
        if (!mount_.empty()) umount2(mount_.c_str(), MNT_DETACH);
    }

    // Mounts a small tmpfs on `dir_/name` and makes it the current directory; false when this
    // process may not mount.
    bool MountTmpfs(const std::string& name, const char* options) {
        const fs::path target = dir_ / name;
        fs::create_directory(target);
        if (mount("tmpfs", target.c_str(), "tmpfs", 0, options) != 0) return false;
        // Set once the mount has worked, so that TearDown does not unmount a directory that was
        // not mounted.
        mount_ = target;
        // Entered after the mount: a process already inside the directory would stay in the one
        // that the mount now covers.
        fs::current_path(target);
        return true;
    }

    testing::ScratchDirectory scratch_{"zarox-app"};
    // Optional because the directory is entered in SetUp, after its check. Declared after
    // scratch_, it is also destroyed before it.
    std::optional<testing::WorkingDirectory> in_dir_;
    fs::path dir_;
    fs::path mount_;
};

TEST_F(ApplicationFile, ExampleIsWrittenByteForByte) {
    EXPECT_EQ(ApplicationFileText(ExampleAnswers()), kExampleFile);
    WriteApplicationFile(ExampleAnswers());
    EXPECT_EQ(ReadWhole("zarox.app"), kExampleFile);
    // One entry means that the save left no temporary file beside the result.
    EXPECT_EQ(Listing(dir_).size(), 1u);
}

TEST_F(ApplicationFile, AllYesWritesEverySectionWithItsLabels) {
    EXPECT_EQ(ApplicationFileText(AllYesAnswers()), kAllYesFile);
    // Three lines of title, 6 personal, 9 for the artist, 7 for the coder, 7 for the distro, 5
    // free lines, 5 separators and the end line make 43.
    EXPECT_EQ(Lines(kAllYesFile).size(), 43u);
}

TEST_F(ApplicationFile, SectionsOnlyForY) {
    struct Case {
        char artist, coder, distro;
        std::size_t lines;
    };
    // Without any section there are 23 lines. The artist's adds 8, the coder's and the distro's 6
    // each, so Y, N, Y gives 23 + 8 + 6 = 37.
    const Case cases[] = {
        {'N', 'N', 'N', 23}, {'Y', 'N', 'N', 31}, {'N', 'Y', 'N', 29},
        {'N', 'N', 'Y', 29}, {'Y', 'Y', 'Y', 43}, {'Y', 'N', 'Y', 37},
    };
    for (const Case& c : cases) {
        // The extra parentheses keep the preprocessor from splitting the braces at their commas
        // into several macro arguments.
        SCOPED_TRACE((std::string{c.artist, c.coder, c.distro}));
        // The record keeps the answers of every page; only a Y writes them.
        ApplicationAnswers answers = AllYesAnswers();
        answers.ArtistAnswer = c.artist;
        answers.CoderAnswer = c.coder;
        answers.DistroAnswer = c.distro;
        const std::string text = ApplicationFileText(answers);
        const std::vector<std::string> lines = Lines(text);
        EXPECT_EQ(lines.size(), c.lines);
        ASSERT_TRUE(text.ends_with("          end of file\r\n"));
        // Works both ways: the label with its answer must be there for a Y and must be absent for
        // an N, although the answer is filled in.
        EXPECT_EQ(text.find("TYPE: a1") != std::string::npos, c.artist == 'Y');
        EXPECT_EQ(text.find("TYPE: c1") != std::string::npos, c.coder == 'Y');
        EXPECT_EQ(text.find("BOARD: d1") != std::string::npos, c.distro == 'Y');
        // Each yes/no line is followed by its section or directly by the separator.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == "       ARTIST: N" || lines[i] == "        CODER: N" ||
                lines[i] == "       DISTRO: N") {
                ASSERT_LT(i + 1, lines.size());
                EXPECT_EQ(lines[i + 1], std::string(33, '-'));
            }
        }
    }
}

TEST_F(ApplicationFile, EmptyAnswersLeaveTheLabelsAlone) {
    ApplicationAnswers answers;
    answers.ArtistAnswer = 'Y';
    answers.CoderAnswer = 'N';
    answers.DistroAnswer = 'N';
    const std::vector<std::string> lines = Lines(ApplicationFileText(answers));
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_EQ(lines[3], "        ALIAS: ");
    EXPECT_EQ(lines[6], std::string(15, ' '));
    EXPECT_EQ(lines[11], "         TYPE: ");
    EXPECT_EQ(lines[18], "         PICS: ");
    for (int i = 24; i < 29; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)], "");
}

TEST_F(ApplicationFile, AnswersAreCopiedByteForByte) {
    ApplicationAnswers answers = ExampleAnswers();
    // The blank after \x82 ends the escape. The bytes are CP437 and must not be converted in the
    // file; only the report of a failed save turns them into UTF-8.
    answers.Personal[0] = "  Caf\x82 \xFF  ";  // leading and trailing blanks, CP437 e-acute
    answers.AssetLines[4] = std::string(126, '\xB0');
    const std::vector<std::string> lines = Lines(ApplicationFileText(answers));
    EXPECT_EQ(lines[3], "        ALIAS:   Caf\x82 \xFF  ");
    // The example has no section written, so the free lines are 16 to 20, counted from 0, and this
    // is the fifth.
    EXPECT_EQ(lines[20], std::string(126, '\xB0'));
}

TEST_F(ApplicationFile, ReplacesALongerFileWhole) {
    // Were the new text merely written over the old one, the tail of the longer file would remain
    // after it.
    WriteApplicationFile(AllYesAnswers());
    ASSERT_EQ(ReadWhole("zarox.app"), kAllYesFile);
    WriteApplicationFile(ExampleAnswers());
    EXPECT_EQ(Listing(dir_),
              (std::map<std::string, std::string>{{"zarox.app", std::string(kExampleFile)}}));
}

mode_t ModeOf(const char* name) {
    struct stat info = {};
    // A missing file or one that is not regular gives a mode that no test expects, so the
    // comparison fails instead of passing by chance. The mask keeps the set-id and sticky bits as
    // well as the permissions.
    if (stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return 07777;
    return info.st_mode & 07777;
}

TEST_F(ApplicationFile, NewFileIsPrivateAndAReplacementKeepsTheOldMode) {
    // A new file holds an address and phone numbers: the umask's 0644 would show them to
    // every local user.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        // The file of the pass before would lend its mode to the new one, so each pass starts
        // without any.
        fs::remove("zarox.app");
        const mode_t old_mask = umask(mask);
        WriteApplicationFile(ExampleAnswers());
        // The umask belongs to the whole process and is put back before anything else is created.
        umask(old_mask);
        EXPECT_EQ(ModeOf("zarox.app"), 0600u);
    }
    // A replacement keeps what the applicant chose, wider or narrower.
    for (const mode_t mode : {mode_t{0644}, mode_t{0640}, mode_t{0600}}) {
        SCOPED_TRACE(mode);
        // chmod ignores the umask, so the old file has exactly this mode when the save meets it.
        chmod("zarox.app", mode);
        WriteApplicationFile(AllYesAnswers());
        EXPECT_EQ(ModeOf("zarox.app"), mode);
        EXPECT_EQ(ReadWhole("zarox.app"), kAllYesFile);
    }
}

TEST_F(ApplicationFile, SymbolicLinkIsReplacedNotWrittenThrough) {
    struct Case {
        const char* name;
        bool target_is_directory;
    };
    for (const Case& c : {Case{"file", false}, Case{"directory", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir_ / c.name;
        if (c.target_is_directory) {
            fs::create_directory(target);
        } else {
            WriteWhole(target, kOldFile);
        }
        fs::create_symlink(target, "zarox.app");
        WriteApplicationFile(ExampleAnswers());
        // Looks at the entry itself, not at what it points to. The checks below then show that the
        // target, file or directory, was left alone.
        EXPECT_FALSE(fs::is_symlink("zarox.app"));
        EXPECT_EQ(ReadWhole("zarox.app"), kExampleFile);
        if (c.target_is_directory) {
            EXPECT_TRUE(fs::is_empty(target));
        } else {
            EXPECT_EQ(ReadWhole(target), kOldFile);
        }
        fs::remove("zarox.app");
        fs::remove_all(target);
    }
}

// Runs as an unprivileged user for a while: root may write any file, so a read-only file is
// only read-only to someone else.
class UnprivilegedScope {
  public:
    static constexpr uid_t kNobody = 65534;
    // Only the effective user changes; the real one stays root, which is what lets the destructor
    // switch back. For anyone but root the scope does nothing. EXPECT is used because a fatal
    // assertion returns from its function, which a constructor or destructor does not allow.
    UnprivilegedScope() : was_root_(geteuid() == 0) {
        if (was_root_) {
            EXPECT_EQ(seteuid(kNobody), 0) << std::strerror(errno);
        }
    }
    ~UnprivilegedScope() {
        if (was_root_) {
            EXPECT_EQ(seteuid(0), 0) << std::strerror(errno);
        }
    }

  private:
    bool was_root_;
};

TEST_F(ApplicationFile, ReadOnlyFileIsRefusedAndKeptWhoeverRuns) {
    // The directory is open to everyone, so only the file's own permission can refuse.
    fs::permissions(dir_, fs::perms::all);
    // Permission bits do not stop the super-user, so in the second pass the refusal has to come
    // from the save looking at the mode. In the first, run by root, the file belongs to root and
    // the save runs as someone else. An ordinary user runs the first pass alone, on a file of
    // their own.
    for (const bool as_root : {false, true}) {
        SCOPED_TRACE(as_root ? "as the super-user" : "as another user");
        if (as_root && geteuid() != 0) continue;  // the other case runs as ourselves then
        WriteWhole("zarox.app", kOldFile);
        chmod("zarox.app", 0444);
        ProgramExit exit;
        if (as_root) {
            exit = SaveAndCatch(ExampleAnswers());
        } else {
            // Ends with this block, so the checks and the removal below run as the user who
            // started the tests.
            UnprivilegedScope nobody;
            exit = SaveAndCatch(ExampleAnswers());
        }
        EXPECT_EQ(exit.exit_code, 5);
        EXPECT_EQ(exit.message, "Runtime error 005 at 02A7:00B5.\r\n");
        EXPECT_EQ(Listing(dir_),
                  (std::map<std::string, std::string>{{"zarox.app", std::string(kOldFile)}}));
        EXPECT_EQ(ModeOf("zarox.app"), 0444u);
        fs::remove("zarox.app");
    }
}

// Lowers the largest file this process may write, so that the disk seems to take fewer bytes
// than it is given.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
        // one again without privileges.
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        // SIGXFSZ ends the process by default. Once it is ignored, a write at the limit fails with
        // EFBIG, and one that crosses it is cut short.
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    sighandler_t old_handler_ = SIG_DFL;
};

// Whose file meets whose program, in which folder. Another user's file is never written into
// nor copied from: where the folder lets us replace it, the new file is our own and private;
// where it does not (a sticky folder), the save is refused. Our own file in a folder that
// takes no new file is written in place, and only once the disk has taken the whole new text
// (a file size limit below the old and the new text together refuses it, the old one kept).
TEST_F(ApplicationFile, OnlyOurOwnFileIsWrittenInPlaceAndNobodyElsesIsCopied) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the super-user to act as two other users";
    constexpr uid_t kOtherUser = 65533;
    constexpr uid_t kNobody = UnprivilegedScope::kNobody;
    const std::string long_old_file(2000, 'o');
    struct Case {
        const char* name;
        bool as_nobody;
        mode_t folder_mode;
        uid_t file_owner;
        mode_t file_mode;
        std::string_view old_text;
        rlim_t size_limit;  // 0: none
        int exit_code;
        bool replaced;
        uid_t owner_after;
        mode_t mode_after;
    };
    // The folder belongs to root. With 0755 the unprivileged user cannot create a file in it; with
    // 01777 they can, but the sticky bit keeps them from replacing a file of another owner; with
    // 0777 they can do both.
    const Case cases[] = {
        {"our own file, a folder that takes no new file", true, 0755, kNobody, 0640, kOldFile, 0, 0,
         true, kNobody, 0640},
        {"our own longer file there", true, 0755, kNobody, 0640, long_old_file, 0, 0, true, kNobody,
         0640},
        {"our own file there, a size limit below old and new", true, 0755, kNobody, 0640,
         long_old_file, 2100, 101, false, kNobody, 0640},
        {"someone else's file in a sticky folder", true, 01777, kOtherUser, 0666, kOldFile, 0, 5,
         false, kOtherUser, 0666},
        {"someone else's file in a folder open to all", true, 0777, kOtherUser, 0666, kOldFile, 0,
         0, true, kNobody, 0600},
        {"the super-user and someone else's file", false, 0755, kOtherUser, 0644, kOldFile, 0, 0,
         true, 0, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a new file, so owner and mode of the case before do not carry over.
        fs::remove("zarox.app");
        WriteWhole("zarox.app", c.old_text);
        ASSERT_EQ(chown("zarox.app", c.file_owner, c.file_owner), 0) << std::strerror(errno);
        ASSERT_EQ(chmod("zarox.app", c.file_mode), 0);
        ASSERT_EQ(chmod(dir_.c_str(), c.folder_mode), 0) << std::strerror(errno);
        ProgramExit exit;
        {
            // Set after the old file is written, which must not be cut short itself. Both scopes
            // end with this block, so that the checks below run as root and without the limit.
            std::optional<FileSizeLimit> limit;
            if (c.size_limit != 0) limit.emplace(c.size_limit);
            std::optional<UnprivilegedScope> nobody;
            if (c.as_nobody) nobody.emplace();
            exit = SaveAndCatch(ExampleAnswers());
        }
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        EXPECT_EQ(exit.exit_code, c.exit_code) << exit.message;
        EXPECT_EQ(
            Listing(dir_),
            (std::map<std::string, std::string>{
                {"zarox.app", c.replaced ? std::string(kExampleFile) : std::string(c.old_text)}}));
        struct stat info = {};
        ASSERT_EQ(stat("zarox.app", &info), 0);
        EXPECT_EQ(info.st_uid, c.owner_after);
        EXPECT_EQ(info.st_mode & 07777, c.mode_after);
        if (c.exit_code != 0) {
            // A refused save hands the answers back in the report, so that they are not lost with
            // the program.
            EXPECT_NE(exit.report.find("ALIAS: Glyphmoth"), std::string::npos) << exit.report;
        }
    }
}

TEST_F(ApplicationFile, DirectoryOfThatNameIsRefused) {
    fs::create_directory("zarox.app");
    const ProgramExit exit = SaveAndCatch(ExampleAnswers());
    EXPECT_EQ(exit.exit_code, 5);
    EXPECT_EQ(exit.message, "Runtime error 005 at 02A7:00B5.\r\n");
    EXPECT_EQ(exit.cause, ExitCause::kFailedSave);
    EXPECT_EQ(Listing(dir_), (std::map<std::string, std::string>{{"zarox.app", "<dir>"}}));
    // The new file must not have been put into the directory either.
    EXPECT_TRUE(fs::is_empty("zarox.app"));
}

TEST_F(ApplicationFile, MissingDirectoryIsPathNotFound) {
    const fs::path gone = dir_ / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    // Linux lets a process remove its own current directory. The process stays in it, but no name
    // can be created there any more, which the save reports as error 3.
    fs::remove(gone);
    const ProgramExit exit = SaveAndCatch(ExampleAnswers());
    EXPECT_EQ(exit.exit_code, 3);
    EXPECT_EQ(exit.message, "Runtime error 003 at 02A7:00B5.\r\n");
}

TEST_F(ApplicationFile, ShortWriteIsDiskFullAndKeepsTheOldFile) {
    WriteWhole("zarox.app", kOldFile);
    ProgramExit exit;
    {
        // The first 100 bytes are taken and the rest is refused, as on a disk that fills up during
        // the write.
        FileSizeLimit limit(100);
        exit = SaveAndCatch(ExampleAnswers());
    }
    EXPECT_EQ(exit.exit_code, 101);
    EXPECT_EQ(exit.message, "Runtime error 101 at 02A7:0134.\r\n");
    EXPECT_EQ(Listing(dir_),
              (std::map<std::string, std::string>{{"zarox.app", std::string(kOldFile)}}));
}

TEST_F(ApplicationFile, FullDiskKeepsTheOldFile) {
    if (!MountTmpfs("disk", "size=16k")) GTEST_SKIP() << "cannot mount a tmpfs here";
    WriteWhole("zarox.app", kOldFile);
    {
        // Fill what is left of the disk.
        std::ofstream filler("filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Offers 64 KB to a disk of 16 KB and stops once the stream has failed. The old file was
        // written before, so it is whole, and the filler stays to keep the disk full.
        for (int i = 0; i < 16 && filler; ++i) filler.write(block.data(), block.size());
    }
    const std::map<std::string, std::string> before = Listing(mount_);
    const ProgramExit exit = SaveAndCatch(ExampleAnswers());
    EXPECT_EQ(exit.exit_code, 101);
    EXPECT_EQ(exit.message, "Runtime error 101 at 02A7:0134.\r\n");
    EXPECT_EQ(Listing(mount_), before);
    EXPECT_EQ(ReadWhole("zarox.app"), kOldFile);
}

TEST_F(ApplicationFile, ReadOnlyFileSystemIsWriteProtected) {
    if (!MountTmpfs("disk", "size=16k")) GTEST_SKIP() << "cannot mount a tmpfs here";
    for (bool with_old_file : {true, false}) {
        SCOPED_TRACE(with_old_file ? "with an old file" : "without a file");
        // The pass before left the file system read-only, so it is made writable again to prepare
        // the file. A remount changes the flags and keeps the contents.
        ASSERT_EQ(mount("tmpfs", mount_.c_str(), "tmpfs", MS_REMOUNT, "size=16k"), 0)
            << std::strerror(errno);
        if (with_old_file) {
            WriteWhole("zarox.app", kOldFile);
        } else {
            fs::remove("zarox.app");
        }
        ASSERT_EQ(mount("tmpfs", mount_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16k"), 0)
            << std::strerror(errno);
        const std::map<std::string, std::string> before = Listing(mount_);
        const ProgramExit exit = SaveAndCatch(ExampleAnswers());
        EXPECT_EQ(exit.exit_code, 150);
        EXPECT_EQ(exit.message, "Runtime error 150 at 02A7:00B5.\r\n");
        EXPECT_EQ(Listing(mount_), before);
    }
}

// Sets the fault shim's environment for as long as it lives (tests/shims/fault_shim.c).
class Faults {
  public:
    Faults(const char* fail, const char* pause = nullptr) {
        // An entry has the form step:number, several of them joined by commas, the number being
        // the errno that the step fails with: "write:28" gives "No space left on device". A null
        // pointer leaves the variable alone.
        if (fail != nullptr) setenv("ZAROX_FAIL", fail, 1);
        if (pause != nullptr) setenv("ZAROX_PAUSE", pause, 1);
    }
    ~Faults() {
        unsetenv("ZAROX_FAIL");
        unsetenv("ZAROX_PAUSE");
    }
    // The destructor of a copy would clear the variables while the first object still needs them.
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;
};

// Where the file system has unnamed files (O_TMPFILE) the new file is one; the shim takes
// them away to try the named file that other file systems get.
constexpr const char* kNoUnnamedFiles = "tmpfile:95";

TEST_F(ApplicationFile, EveryFailedStepKeepsTheOldFileAndLeavesNothingBehind) {
    struct Case {
        const char* fail;
        bool unnamed_only;  // a step that only the unnamed file takes
        int exit_code;
        const char* message;
    };
    // The address in the message tells the stage: 00B5 before the text is written, 0134 while it
    // is written, 01C2 when the file is brought to the disk and given its name. The errno picks
    // the code: 1 gives 5, 28 gives 101, and 5 and 18 give 162.
    const Case cases[] = {
        {"fchmod:1", false, 5, "Runtime error 005 at 02A7:00B5.\r\n"},
        {"write:5", false, 162, "Runtime error 162 at 02A7:0134.\r\n"},
        {"write:28", false, 101, "Runtime error 101 at 02A7:0134.\r\n"},
        {"fsync:5", false, 162, "Runtime error 162 at 02A7:01C2.\r\n"},
        {"linkat:28", true, 101, "Runtime error 101 at 02A7:01C2.\r\n"},
        {"rename:18", false, 162, "Runtime error 162 at 02A7:01C2.\r\n"},
        {"rename:28", false, 101, "Runtime error 101 at 02A7:01C2.\r\n"},
    };
    for (const bool unnamed : {true, false}) {
        for (const Case& c : cases) {
            // A named file has its name from the start, so linkat is not called and its fault
            // would not strike.
            if (c.unnamed_only && !unnamed) continue;
            SCOPED_TRACE(std::string(c.fail) + (unnamed ? ", unnamed file" : ", named file"));
            WriteWhole("zarox.app", kOldFile);
            chmod("zarox.app", 0640);  // so that the replacement takes the old mode
            // For the named file the second fault is added to the first, as in
            // "write:28,tmpfile:95".
            const std::string fail =
                unnamed ? std::string(c.fail) : std::string(c.fail) + "," + kNoUnnamedFiles;
            ProgramExit exit;
            {
                Faults faults(fail.c_str());
                exit = SaveAndCatch(ExampleAnswers());
            }
            EXPECT_EQ(exit.exit_code, c.exit_code);
            EXPECT_EQ(exit.message, c.message);
            // The old text alone in the directory shows both halves of the rule: nothing was
            // replaced and no temporary name was left.
            EXPECT_EQ(Listing(dir_),
                      (std::map<std::string, std::string>{{"zarox.app", std::string(kOldFile)}}));
        }
    }
}

TEST_F(ApplicationFile, NamedNewFileWorksWhereThereAreNoUnnamedOnes) {
    WriteWhole("zarox.app", kOldFile);
    chmod("zarox.app", 0640);
    {
        Faults faults(kNoUnnamedFiles);
        WriteApplicationFile(ExampleAnswers());
        // The first save replaced the old file; with that gone, the second has to create one. This
        // is why the mode expected below is the private 0600 and not the 0640 set above.
        fs::remove("zarox.app");
        WriteApplicationFile(ExampleAnswers());
    }
    EXPECT_EQ(Listing(dir_),
              (std::map<std::string, std::string>{{"zarox.app", std::string(kExampleFile)}}));
    EXPECT_EQ(ModeOf("zarox.app"), 0600u);
}

TEST_F(ApplicationFile, ReportHoldsThePathTheCauseAndTheWholeApplication) {
    ApplicationAnswers answers = ExampleAnswers();
    // Two literals, because the e that follows is a hexadecimal digit and would be read as part of
    // \x82.
    answers.Personal[1] =
        "Ren\x82"
        "e Ex\x84mple";  // CP437 e-acute and a-diaeresis
    // The same lines as the example's file, ending in LF, the letters in UTF-8.
    std::string expected_text;
    // Lines takes the CR LF off and a bare LF is added back. The one changed line is spelled out
    // in UTF-8: 82h becomes C3 A9, 84h becomes C3 A4.
    for (const std::string& line : Lines(kExampleFile)) {
        expected_text += line == "    REAL NAME: Robin Example" ? "    REAL NAME: Ren\xC3\xA9"
                                                                  "e Ex\xC3\xA4mple\n"
                                                                : line + "\n";
    }

    struct Case {
        const char* name;
        const char* fail;
        bool directory;  // "zarox.app" is a directory
        const char* cause;
    };
    const Case cases[] = {
        {"a directory of that name", nullptr, true, "Is a directory"},
        {"fchmod refused", "fchmod:1", false, "Operation not permitted"},
        {"disk full", "write:28", false, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.directory) {
            fs::create_directory("zarox.app");
        } else {
            WriteWhole("zarox.app", kOldFile);
        }
        ProgramExit exit;
        {
            // The directory case passes a null pointer and so sets no fault; the directory itself
            // makes the save fail.
            Faults faults(c.fail);
            exit = SaveAndCatch(answers);
        }
        EXPECT_NE(exit.exit_code, 0);
        EXPECT_EQ(exit.report, "zarox: cannot save " + (dir_ / "zarox.app").string() + ": " +
                                   c.cause + "\n" + expected_text);
        // Removes the file or the empty directory, whichever this case made, so that the next can
        // use the name.
        fs::remove_all("zarox.app");
    }
    // A save that works has nothing to report.
    EXPECT_EQ(SaveAndCatch(answers).report, "");
}

TEST_F(ApplicationFile, StaleNamesOfKilledSavesAreRemovedHeldOnesKept) {
    // Names as a killed save leaves them, and look-alikes that are not ours.
    const std::vector<std::string> stale = {".zarox.app-0123abcd", ".zarox.app-zzzzzzzz"};
    // Ours are ".zarox.app-" and eight digits or small letters. These differ by capitals, the
    // missing dot, seven characters, and nine. The last fits the pattern and is kept for its lock
    // alone.
    const std::vector<std::string> kept = {".zarox.app-ABCDEFGH", "zarox.app-0123abcd",
                                           ".zarox.app-0123abc", ".zarox.app-0123abcde",
                                           ".zarox.app-held0000"};
    for (const std::string& name : stale) WriteWhole(name, "stale answers");
    for (const std::string& name : kept) WriteWhole(name, "kept");
    // A running save holds its file locked.
    const int held = open(".zarox.app-held0000", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The lock belongs to this opening of the file, not to the process. A second opening by the
    // save, in the same process, therefore finds it locked, as if another program held it.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // Someone else's is theirs to remove.
    const bool as_root = geteuid() == 0;
    if (as_root) {
        // The name fits the pattern and nothing locks it, so the owner is the one reason to keep
        // it. Only root can give a file away, hence the condition.
        WriteWhole(".zarox.app-others00", "theirs");
        ASSERT_EQ(chown(".zarox.app-others00", 65533, 65533), 0);
    }
    WriteApplicationFile(ExampleAnswers());
    close(held);
    std::map<std::string, std::string> expected = {{"zarox.app", std::string(kExampleFile)}};
    for (const std::string& name : kept) expected[name] = "kept";
    if (as_root) expected[".zarox.app-others00"] = "theirs";
    EXPECT_EQ(Listing(dir_), expected);
}

// A save killed (SIGKILL) at each of its slow steps, in a child process paused there by the
// shim: no name is left behind before the new file is complete, and the next save removes
// whatever a kill left.
TEST_F(ApplicationFile, KilledSaveLeavesNoNamedFile) {
    struct Case {
        const char* pause;
        bool unnamed;
        bool may_leave_a_name;  // killed once the complete file has a name of its own
    };
    // The unnamed file gets its name at linkat, so a kill up to there leaves no trace, while one
    // at rename leaves the linked name. The named file has a name at all three steps.
    const Case cases[] = {
        {"write", true, false},  {"fsync", true, false}, {"linkat", true, false},
        {"rename", true, true},  {"write", false, true}, {"fsync", false, true},
        {"rename", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pause) + (c.unnamed ? ", unnamed file" : ", named file"));
        WriteWhole("zarox.app", kOldFile);
        // The note lies beside the scratch directory, not in it, so it does not turn up in the
        // listings.
        const std::string note =
            (scratch_.Path().parent_path() / (scratch_.Path().filename().string() + ".note"))
                .string();
        // A note left from before would end the wait below too early.
        unlink(note.c_str());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Set in the child after the fork, so the parent's own saves are neither paused nor
            // made to fail.
            setenv("ZAROX_PAUSE", c.pause, 1);
            setenv("ZAROX_PAUSE_MS", "10000", 1);
            setenv("ZAROX_PAUSE_NOTE", note.c_str(), 1);
            if (!c.unnamed) setenv("ZAROX_FAIL", kNoUnnamedFiles, 1);
            try {
                WriteApplicationFile(AllYesAnswers());
            } catch (...) {
            }
            // Leaves without running destructors or exit handlers. The child holds copies of the
            // fixture's objects, and these must not clean up the directory that the parent still
            // uses.
            _exit(0);
        }
        // Killed once it has reached the pause.
        for (int wait_ms = 0; wait_ms < 10000 && !fs::exists(note); wait_ms += 5) usleep(5000);
        EXPECT_TRUE(fs::exists(note));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Proves that the kill struck a running save; a child that had finished would have exited
        // normally.
        EXPECT_TRUE(WIFSIGNALED(status));
        unlink(note.c_str());
        std::map<std::string, std::string> listing = Listing(dir_);
        // Every pause comes before the rename has taken place, so the old text must still be
        // there.
        EXPECT_EQ(listing["zarox.app"], kOldFile);
        if (!c.may_leave_a_name) {
            EXPECT_EQ(listing.size(), 1u);
        }
        // The kernel dropped the lock of the killed process, so its file now counts as stale and
        // this save clears it away.
        WriteApplicationFile(ExampleAnswers());
        EXPECT_EQ(Listing(dir_),
                  (std::map<std::string, std::string>{{"zarox.app", std::string(kExampleFile)}}));
    }
}

}  // namespace
}  // namespace zarox
