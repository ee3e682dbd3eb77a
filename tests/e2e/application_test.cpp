// The membership application in the real program on a pty: typed as a terminal sends it,
// saved as "zarox.app" in the program's working directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "pty_harness.h"
#include "scratch_directory.h"

namespace zarox::e2e {
namespace {

using zarox::testing::ScratchDirectory;

namespace fs = std::filesystem;

constexpr std::string_view kDown = "\x1b[B";

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PtyOptions InDirectory(const fs::path& dir) {
    PtyOptions options;
    options.working_directory = dir.string();
    return options;
}

bool WaitForCursor(PtySession& session, int column, int row) {
    return session.WaitFor([&] {
        const VtermScreen& screen = session.Screen();
        return screen.CursorColumn() == column && screen.CursorRow() == row;
    });
}

// The personal page's answers as a UTF-8 terminal sends them; é and ä become CP437 130 and 132.
constexpr std::string_view kPersonalKeys =
    "Glyphmoth\r"
    "Ren\xC3\xA9"
    "e Ex\xC3\xA4mple\r"
    "7 Sample Lane\r"
    "Exampleville\r"
    "555 123 456\r"
    "555 123 457\r";

constexpr std::string_view kArtistKeys = "Ansi\r3\rPabloDraw\r7\rKryptik\rZarox\ryes\rno\r";

constexpr std::string_view kAssetKeys =
    "J'aime l'art \xC3\xA0 la main.\r"
    "\r"
    "\r"
    "\r"
    "\r";

constexpr std::string_view kExpectedFile =
    "----------------------------------\r\n"
    "::> application for membership <::\r\n"
    "----------------------------------\r\n"
    "        ALIAS: Glyphmoth\r\n"
    "    REAL NAME: Ren\x82"
    "e Ex\x84mple\r\n"
    "      ADDRESS: 7 Sample Lane\r\n"
    "               Exampleville\r\n"
    "        VOICE: 555 123 456\r\n"
    "         DATA: 555 123 457\r\n"
    "---------------------------------\r\n"
    "       ARTIST: Y\r\n"
    "         TYPE: Ansi\r\n"
    "      YRS EXP: 3\r\n"
    "      PROGRAM: PabloDraw\r\n"
    "   OUT OF TEN: 7\r\n"
    "  FAVE ARTIST: Kryptik\r\n"
    "   FAVE GROUP: Zarox\r\n"
    "        LOGOS: yes\r\n"
    "         PICS: no\r\n"
    "---------------------------------\r\n"
    "        CODER: N\r\n"
    "---------------------------------\r\n"
    "       DISTRO: N\r\n"
    "---------------------------------\r\n"
    "J'aime l'art \x85 la main.\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "---------------------------------\r\n"
    "          end of file\r\n";

TEST(Application, WholeApplicationTypedInATerminal) {
    ScratchDirectory dir("zarox-e2e-app");
    ASSERT_FALSE(dir.Path().empty());
    PtySession session(InDirectory(dir.Path()));
    ASSERT_TRUE(session.WaitForText(32, 16, "   About Zarox   ")) << session.Dump();
    session.Send(kDown);
    session.Send("\r");

    ASSERT_TRUE(session.WaitForText(36, 23, "hit a key")) << session.Dump();
    session.Send(" ");
    ASSERT_TRUE(session.WaitForScreenText(".oO Personal Info Oo.")) << session.Dump();
    ASSERT_TRUE(WaitForCursor(session, 31, 13)) << session.Dump();
    EXPECT_TRUE(session.CursorVisible());
    session.Send(kPersonalKeys);

    ASSERT_TRUE(session.WaitForText(31, 20, "Are you an artist?")) << session.Dump();
    EXPECT_TRUE(session.WaitForText(38, 21, "[y/n]")) << session.Dump();
    // The field shows its answer again after Enter, accented letters as typed.
    EXPECT_TRUE(session.WaitForText(31, 14,
                                    "Ren\xC3\xA9"
                                    "e Ex\xC3\xA4mple"))
        << session.Dump();
    EXPECT_FALSE(session.CursorVisible());
    session.Send("y");

    ASSERT_TRUE(session.WaitForScreenText(".oO Artist Oo.")) << session.Dump();
    ASSERT_TRUE(WaitForCursor(session, 39, 12)) << session.Dump();
    session.Send(kArtistKeys);

    ASSERT_TRUE(session.WaitForText(32, 20, "Are you a coder?")) << session.Dump();
    session.Send("N");
    ASSERT_TRUE(session.WaitForText(23, 20, "Do you want to run a distro board?"))
        << session.Dump();
    session.Send("n");

    ASSERT_TRUE(session.WaitForScreenText(".oO In 5 lines or less")) << session.Dump();
    ASSERT_TRUE(WaitForCursor(session, 3, 12)) << session.Dump();
    session.Send(kAssetKeys);

    ASSERT_TRUE(session.WaitForScreenText("Rename the completed file")) << session.Dump();
    ASSERT_TRUE(session.WaitForText(36, 23, "hit a key")) << session.Dump();
    EXPECT_EQ(ReadWhole(dir.Path() / "zarox.app"), kExpectedFile);
    session.Send(" ");

    // Back on the main menu, item 1 highlighted.
    ASSERT_TRUE(session.WaitFor([&] {
        return session.Row(16).find("About Zarox") != std::string::npos &&
               session.Screen().CellBackground(32, 16) == Rgb{0x00, 0x00, 0xAA};
    })) << session.Dump();
    EXPECT_EQ(session.Screen().CellBackground(32, 17), (Rgb{0x00, 0x00, 0x00}));
    EXPECT_TRUE(session.Running());

    session.Send("\x1b");
    const ExitStatus status = session.WaitExit(std::chrono::seconds(30));
    EXPECT_TRUE(status.exited) << session.Dump();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(ReadWhole(dir.Path() / "zarox.app"), kExpectedFile);
}

// Letters with no CP437 glyph come out as their nearest CP437 text, one key code for each
// character of it in order, whatever locale the program runs in; a character with no such
// text is dropped.
TEST(Application, LettersWithoutAGlyphAreSavedTransliterated) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> locale;
    };
    const Case cases[] = {
        {"LANG=C.UTF-8", {}},
        {"LC_ALL=C", {{"LC_ALL", "C"}}},
        {"LANG=pl_PL.UTF-8, not installed", {{"LANG", "pl_PL.UTF-8"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir("zarox-e2e-app");
        ASSERT_FALSE(dir.Path().empty());
        PtyOptions options = InDirectory(dir.Path());
        options.environment.insert(options.environment.end(), c.locale.begin(), c.locale.end());
        PtySession session(options);
        ASSERT_TRUE(session.WaitForText(32, 16, "   About Zarox   ")) << session.Dump();
        session.Send(kDown);
        session.Send("\r");
        ASSERT_TRUE(session.WaitForText(36, 23, "hit a key")) << session.Dump();
        // Łukasz é€ß 字!
        session.Send(" \xC5\x81ukasz \xC3\xA9\xE2\x82\xAC\xC3\x9F \xE5\xAD\x97!\r" +
                     std::string(kPersonalKeys.substr(kPersonalKeys.find('\r') + 1)) + "nnn" +
                     std::string(kAssetKeys));
        ASSERT_TRUE(session.WaitForScreenText("Rename the completed file")) << session.Dump();
        const std::string saved = ReadWhole(dir.Path() / "zarox.app");
        EXPECT_NE(saved.find("        ALIAS: Lukasz \x82"
                             "EUR\xE1 !\r\n"),
                  std::string::npos)
            << Escaped(saved.substr(0, 200));
    }
}

// The fault shim preloaded into the program (tests/shims/fault_shim.c), with `faults` as its
// settings; the sanitizer build's runtime is told not to mind that it comes second. `shim` is
// where the program finds it (a copy, for a program that runs as a user who cannot reach the
// build folder).
std::vector<std::pair<std::string, std::string>> WithFaultShim(
    std::vector<std::pair<std::string, std::string>> faults,
    const std::string& shim = ZAROX_FAULT_SHIM) {
    std::vector<std::pair<std::string, std::string>> environment = PtyOptions::DefaultEnvironment();
    environment.emplace_back("LD_PRELOAD", shim);
    const char* asan = getenv("ASAN_OPTIONS");
    environment.emplace_back(
        "ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    environment.insert(environment.end(), faults.begin(), faults.end());
    return environment;
}

// Starts the application and types all of it ahead in one burst: the personal page, N three
// times, the asset lines.
void TypeWholeApplication(PtySession& session) {
    ASSERT_TRUE(session.WaitForText(32, 16, "   About Zarox   ")) << session.Dump();
    session.Send(kDown);
    session.Send("\r");
    ASSERT_TRUE(session.WaitForText(36, 23, "hit a key")) << session.Dump();
    session.Send(" " + std::string(kPersonalKeys) + "nnn" + std::string(kAssetKeys));
}

// What the file holds for TypeWholeApplication's keys.
std::string TypedFile() {
    std::string file(kExpectedFile);
    const std::size_t artist = file.find("       ARTIST: Y");
    const std::size_t coder = file.find("---------------------------------\r\n        CODER");
    file.replace(artist, coder - artist, "       ARTIST: N\r\n");
    return file;
}

constexpr std::string_view kOldFile = "old application\r\n";

// A failed save ends the program with the run-time error on standard output, after the
// terminal is given back, and nothing else of the shutdown; standard error gets the path,
// the cause and the whole application, so that nothing typed is lost.
TEST(Application, FailedSaveEndsWithTheRuntimeErrorAndReportsTheApplication) {
    struct Case {
        const char* name;
        const char* fail;  // for the fault shim, or none
        bool directory;    // "zarox.app" is a directory
        int exit_code;
        const char* message;
        const char* cause;
    };
    const Case cases[] = {
        {"a directory of that name", nullptr, true, 5, "Runtime error 005 at 02A7:00B5.",
         "Is a directory"},
        {"fchmod refused", "fchmod:1", false, 5, "Runtime error 005 at 02A7:00B5.",
         "Operation not permitted"},
        {"disk full", "write:28", false, 101, "Runtime error 101 at 02A7:0134.",
         "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir("zarox-e2e-app");
        ASSERT_FALSE(dir.Path().empty());
        const fs::path work = dir.Path() / "work";
        fs::create_directory(work);
        if (c.directory) {
            fs::create_directory(work / "zarox.app");
        } else {
            std::ofstream(work / "zarox.app", std::ios::binary) << kOldFile;
        }
        // Standard error into a file of its own, standard output on the terminal.
        PtyOptions options = InDirectory(work);
        options.binary = "/bin/sh";
        options.args = {"-c", "exec \"$0\" 2>\"$1\"", ZAROX_BINARY, dir.File("stderr")};
        std::vector<std::pair<std::string, std::string>> faults;
        if (c.fail != nullptr) faults.emplace_back("ZAROX_FAIL", c.fail);
        options.environment = WithFaultShim(faults);
        PtySession session(options);
        TypeWholeApplication(session);

        const ExitStatus status = session.WaitExit(std::chrono::seconds(30));
        ASSERT_TRUE(status.exited) << session.Dump();
        EXPECT_EQ(status.code, c.exit_code);
        const std::string& output = session.Output();
        // The program writes CR LF; with the terminal's modes given back, the line discipline
        // turns that LF into CR LF once more.
        const std::string message = std::string(c.message) + "\r\r\n";
        ASSERT_TRUE(output.ends_with(message))
            << Escaped(output.substr(output.size() > 200 ? output.size() - 200 : 0));
        EXPECT_EQ(ModesLeftBehind(output.substr(0, output.size() - message.size())), "");
        EXPECT_TRUE(SameModes(session.ModesBefore(), session.ModesNow()));

        std::string saved_text;
        for (std::size_t i = 0; i < TypedFile().size(); ++i) {
            if (TypedFile()[i] != '\r') saved_text += TypedFile()[i];
        }
        const std::size_t e_acute = saved_text.find("Ren\x82");
        ASSERT_NE(e_acute, std::string::npos);
        saved_text.replace(e_acute, 4, "Ren\xC3\xA9");
        saved_text.replace(saved_text.find("Ex\x84"), 3, "Ex\xC3\xA4");
        saved_text.replace(saved_text.find("l'art \x85"), 7, "l'art \xC3\xA0");
        // No tune in the folder: the line that says why it was silent comes first, then the
        // report with the application, last so that it is what the member sees.
        const std::string report = "zarox: cannot save " + fs::canonical(work).string() +
                                   "/zarox.app: " + c.cause + "\n" + saved_text;
        const std::string errors = ReadWhole(dir.Path() / "stderr");
        EXPECT_TRUE(errors.ends_with(report)) << errors;
        const std::string before = errors.substr(0, errors.size() - report.size());
        EXPECT_TRUE(before.starts_with("zarox: silent: zrx-info.da1") &&
                    before.find('\n') == before.size() - 1)
            << before;
        // The old file as it was, and nothing beside it.
        if (c.directory) {
            EXPECT_TRUE(fs::is_empty(work / "zarox.app"));
        } else {
            EXPECT_EQ(ReadWhole(work / "zarox.app"), kOldFile);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
    }
}

// A user of its own for one test, made with useradd and removed with userdel when this goes;
// Uid() is 0 when it could not be made.
class ThrowawayUser {
  public:
    explicit ThrowawayUser(const std::string& role)
        : name_("zx" + std::to_string(getpid()) + role) {
        std::string output;
        if (RunToEnd({"useradd", "--system", "--no-create-home", "--user-group", "--shell",
                      "/usr/sbin/nologin", name_},
                     output) != 0) {
            ADD_FAILURE() << output;
            return;
        }
        if (const passwd* entry = getpwnam(name_.c_str())) uid_ = entry->pw_uid;
    }
    ~ThrowawayUser() {
        std::string output;
        if (uid_ != 0) RunToEnd({"userdel", name_}, output);
    }
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;
    uid_t Uid() const { return uid_; }

  private:
    std::string name_;
    uid_t uid_ = 0;
};

bool CanMakeUsers() {
    return geteuid() == 0 && access("/usr/sbin/useradd", X_OK) == 0 &&
           access("/usr/sbin/userdel", X_OK) == 0 && access("/usr/bin/setpriv", X_OK) == 0;
}

// The program started as `uid` (0: as the test runs) through the shell, after `shell_prefix`
// (a ulimit, say) and with `redirections` (standard error into a file, say).
PtyOptions RunAs(const fs::path& dir, uid_t uid, const std::string& shell_prefix = "",
                 const std::string& redirections = "") {
    PtyOptions options = InDirectory(dir);
    options.binary = "/bin/sh";
    options.args = {"-c", shell_prefix + "exec \"$@\" " + redirections, "sh"};
    if (uid != 0) {
        const std::string id = std::to_string(uid);
        options.args.insert(options.args.end(), {"/usr/bin/setpriv", "--reuid=" + id,
                                                 "--regid=" + id, "--clear-groups"});
    }
    options.args.push_back(ZAROX_BINARY);
    return options;
}

// The whole typed application as the report shows it: UTF-8, the system's line ends.
std::string ReportedText() {
    std::string text;
    for (char ch : TypedFile()) {
        if (ch != '\r') text += ch;
    }
    text.replace(text.find("Ren\x82"), 4, "Ren\xC3\xA9");
    text.replace(text.find("Ex\x84"), 3, "Ex\xC3\xA4");
    text.replace(text.find("l'art \x85"), 7, "l'art \xC3\xA0");
    return text;
}

// What the program printed to the terminal once it had given it back: what follows the
// switch back to the main screen and the sequences sent with it (the palette's, the size's).
std::string AfterTheRestore(const PtySession& session) {
    const std::string& output = session.Output();
    std::size_t at = output.rfind("\x1b[?1049l");
    if (at == std::string::npos) return output;
    at += 8;
    while (at + 1 < output.size() && output[at] == '\x1b') {
        if (output[at + 1] == ']') {
            const std::size_t bell = output.find('\x07', at);
            const std::size_t st = output.find("\x1b\\", at + 1);
            const std::size_t end = std::min(bell == std::string::npos ? bell : bell + 1,
                                             st == std::string::npos ? st : st + 2);
            if (end == std::string::npos) break;
            at = end;
        } else {
            std::size_t end = at + 2;
            while (end < output.size() && (output[end] < 0x40 || output[end] > 0x7E)) ++end;
            at = end + 1;
        }
    }
    return output.substr(std::min(at, output.size()));
}

// `text` as a terminal with its modes given back shows it: each line feed after a CR.
std::string AsOnTheTerminal(std::string_view text) {
    std::string shown;
    for (char ch : text) {
        if (ch == '\n') shown += '\r';
        shown += ch;
    }
    return shown;
}

// Whose program meets whose file, in which folder. A read-only file is refused and kept,
// whoever runs the program. Another user's file is never written into nor taken as the model
// of the new one: where the folder lets the new file replace it, the new file is the runner's
// own 0600 one; where it does not (a sticky folder), the save is refused with the answers
// reported. The runner's own file in a folder the runner cannot write is written in place,
// and only once the disk has taken all of the new text: under a file size limit that cannot
// take it the earlier file stays as it was.
TEST(Application, SaveNeverWritesIntoNorCopiesAnotherUsersFile) {
    if (!CanMakeUsers()) GTEST_SKIP() << "needs the super-user, useradd and setpriv";
    ThrowawayUser owner("o");
    ThrowawayUser runner("r");
    ASSERT_NE(owner.Uid(), 0u);
    ASSERT_NE(runner.Uid(), 0u);
    const std::string longer_old_file(2000, 'o');
    enum Who { kRoot, kOwner, kRunner };
    const auto uid_of = [&](Who who) {
        return who == kRoot ? 0 : who == kOwner ? owner.Uid() : runner.Uid();
    };
    struct Case {
        const char* name;
        Who runs;
        mode_t folder_mode;  // of a folder the super-user owns
        Who file_owner;
        mode_t file_mode;
        std::string_view old_text;
        const char* shell_prefix;
        int exit_code;  // 0: the closing page is shown
        bool replaced;
        Who owner_after;
        mode_t mode_after;
    };
    const Case cases[] = {
        {"the super-user and a read-only file", kRoot, 0755, kRoot, 0444, kOldFile, "", 5, false,
         kRoot, 0444},
        {"another user's file in a sticky folder", kRunner, 01777, kOwner, 0666, kOldFile, "", 5,
         false, kOwner, 0666},
        {"another user's file in a folder open to all", kRunner, 0777, kOwner, 0666, kOldFile, "",
         0, true, kRunner, 0600},
        {"the super-user and another user's file", kRoot, 0755, kOwner, 0644, kOldFile, "", 0, true,
         kRoot, 0600},
        {"the runner's own longer file, a folder it cannot write", kRunner, 0555, kRunner, 0640,
         longer_old_file, "", 0, true, kRunner, 0640},
        {"the same with a file size limit of 512 bytes", kRunner, 0555, kRunner, 0640, kOldFile,
         "ulimit -f 1; ", 101, false, kRunner, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir("zarox-e2e-app");
        ASSERT_FALSE(dir.Path().empty());
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        const fs::path work = dir.Path() / "work";
        fs::create_directory(work);
        const fs::path file = work / "zarox.app";
        std::ofstream(file, std::ios::binary) << c.old_text;
        ASSERT_EQ(chown(file.c_str(), uid_of(c.file_owner), uid_of(c.file_owner)), 0);
        ASSERT_EQ(chmod(file.c_str(), c.file_mode), 0);
        ASSERT_EQ(chmod(work.c_str(), c.folder_mode), 0);
        PtySession session(RunAs(work, uid_of(c.runs), c.shell_prefix));
        TypeWholeApplication(session);
        if (c.exit_code == 0) {
            ASSERT_TRUE(session.WaitForScreenText("Rename the completed file")) << session.Dump();
        } else {
            const ExitStatus status = session.WaitExit(std::chrono::seconds(30));
            ASSERT_TRUE(status.exited) << session.Dump();
            EXPECT_EQ(status.code, c.exit_code);
            EXPECT_NE(AfterTheRestore(session).find(AsOnTheTerminal(ReportedText())),
                      std::string::npos)
                << "the answers reach the member\n"
                << Escaped(AfterTheRestore(session));
        }
        EXPECT_EQ(ReadWhole(file), c.replaced ? TypedFile() : std::string(c.old_text));
        struct stat info = {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, uid_of(c.owner_after));
        EXPECT_EQ(info.st_mode & 07777, c.mode_after);
        EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
    }
}

// Another user renames a file and FIFOs of their own over "zarox.app" in a sticky folder while
// the program saves, and reads whatever comes through the FIFOs. The save is refused at once
// (error 5, the answers reported to the member), nothing reaches the FIFOs, and the program
// never waits on one: a FIFO with no reader would hold an open for writing for ever. The fault
// shim holds the save before its rename long enough for the swap to land there; the last case
// swaps the whole time instead.
TEST(Application, SwappingAttackerGetsNothingAndHoldsNothingUp) {
    if (!CanMakeUsers()) GTEST_SKIP() << "needs the super-user, useradd and setpriv";
    ThrowawayUser owner("o");
    ThrowawayUser runner("r");
    ASSERT_NE(owner.Uid(), 0u);
    ASSERT_NE(runner.Uid(), 0u);
    enum class Swap { kFifoWithReaderAtRename, kFifoWithoutReaderAtRename, kAllTheTime };
    struct Case {
        const char* name;
        Swap swap;
    };
    const Case cases[] = {
        {"a FIFO that is read, renamed in before the save's rename", Swap::kFifoWithReaderAtRename},
        {"a FIFO nobody reads, renamed in then", Swap::kFifoWithoutReaderAtRename},
        {"a file and a read FIFO in turn, all the time", Swap::kAllTheTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir("zarox-e2e-app");
        ASSERT_FALSE(dir.Path().empty());
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        const fs::path work = dir.Path() / "work";
        fs::create_directory(work);
        ASSERT_EQ(chmod(work.c_str(), 01777), 0);
        const fs::path name = work / "zarox.app";
        const auto owned = [&](const fs::path& path) {
            return chown(path.c_str(), owner.Uid(), owner.Uid()) == 0;
        };
        const auto put_file = [&](int i) {
            const fs::path path = work / ("file" + std::to_string(i));
            std::ofstream(path, std::ios::binary) << kOldFile;
            chmod(path.c_str(), 0666);
            return owned(path) && rename(path.c_str(), name.c_str()) == 0;
        };
        std::vector<int> readers;
        const auto put_fifo = [&](int i, bool read) {
            const fs::path path = work / ("fifo" + std::to_string(i));
            if (mkfifo(path.c_str(), 0666) != 0 || chmod(path.c_str(), 0666) != 0 || !owned(path)) {
                return false;
            }
            if (read) readers.push_back(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            return rename(path.c_str(), name.c_str()) == 0;
        };
        std::string leaked;
        const auto read_fifos = [&] {
            char buffer[4096];
            for (int fd : readers) {
                for (ssize_t count; (count = read(fd, buffer, sizeof buffer)) > 0;) {
                    leaked.append(buffer, static_cast<std::size_t>(count));
                }
            }
        };
        ASSERT_TRUE(put_file(0));

        const std::string note = dir.File("note");
        PtyOptions options = RunAs(work, runner.Uid());
        if (c.swap != Swap::kAllTheTime) {
            // A build folder under a private home (/root, 0700) is out of the runner's reach,
            // and the loader would then leave the shim out without a word.
            const std::string shim = dir.File("fault_shim.so");
            ASSERT_TRUE(fs::copy_file(ZAROX_FAULT_SHIM, shim));
            ASSERT_EQ(chmod(shim.c_str(), 0755), 0);
            options.environment = WithFaultShim(
                {{"ZAROX_PAUSE", "rename"}, {"ZAROX_PAUSE_MS", "300"}, {"ZAROX_PAUSE_NOTE", note}},
                shim);
            // The note is written by the runner.
            std::ofstream(note, std::ios::binary) << "";
            ASSERT_EQ(chown(note.c_str(), runner.Uid(), runner.Uid()), 0);
        }
        PtySession session(options);
        TypeWholeApplication(session);
        const auto started = std::chrono::steady_clock::now();
        if (c.swap == Swap::kAllTheTime) {
            for (int i = 1; session.Running() &&
                            std::chrono::steady_clock::now() - started < std::chrono::seconds(15);
                 ++i) {
                ASSERT_TRUE(put_file(i));
                ASSERT_TRUE(put_fifo(i, true));
                read_fifos();
                session.Pump();
            }
        } else {
            ASSERT_TRUE(
                session.WaitFor([&] { return !ReadWhole(note).empty(); }, std::chrono::seconds(20)))
                << session.Dump();
            ASSERT_TRUE(put_fifo(1, c.swap == Swap::kFifoWithReaderAtRename));
        }
        const ExitStatus status = session.WaitExit(std::chrono::seconds(15));
        read_fifos();
        for (int fd : readers) close(fd);
        ASSERT_FALSE(status.timed_out) << "the save waits on a FIFO\n" << session.Dump();
        EXPECT_TRUE(status.exited);
        EXPECT_EQ(status.code, 5);
        EXPECT_EQ(leaked, "");
        EXPECT_NE(AfterTheRestore(session).find(AsOnTheTerminal(ReportedText())), std::string::npos)
            << Escaped(AfterTheRestore(session));
    }
}

// Another program holds a read lease on the runner's own file, which the save can only write
// in place (a folder the runner cannot write): the kernel would hold the open for writing for
// its lease-break time (45 s); the save waits a little, then is refused with error 5, the
// earlier file as it was.
TEST(Application, FileHeldByALeaseIsRefusedAfterAShortWait) {
    if (!CanMakeUsers()) GTEST_SKIP() << "needs the super-user, useradd and setpriv";
    ThrowawayUser runner("r");
    ASSERT_NE(runner.Uid(), 0u);
    ScratchDirectory dir("zarox-e2e-app");
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const fs::path work = dir.Path() / "work";
    fs::create_directory(work);
    const fs::path file = work / "zarox.app";
    std::ofstream(file, std::ios::binary) << kOldFile;
    ASSERT_EQ(chown(file.c_str(), runner.Uid(), runner.Uid()), 0);
    ASSERT_EQ(chmod(work.c_str(), 0555), 0);
    // The lease's holder is told of the break by SIGIO, whose default would end this test.
    const sighandler_t old_handler = signal(SIGIO, SIG_IGN);
    const int held = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(fcntl(held, F_SETLEASE, F_RDLCK), 0) << std::strerror(errno);
    PtySession session(RunAs(work, runner.Uid()));
    TypeWholeApplication(session);
    const ExitStatus status = session.WaitExit(std::chrono::seconds(20));
    close(held);
    signal(SIGIO, old_handler);
    ASSERT_FALSE(status.timed_out) << "the save waits for the lease\n" << session.Dump();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 5);
    EXPECT_EQ(ReadWhole(file), kOldFile);
    EXPECT_NE(AfterTheRestore(session).find(AsOnTheTerminal(ReportedText())), std::string::npos)
        << Escaped(AfterTheRestore(session));
}

// A failed save's answers reach the member whatever standard output and error are: standard
// error when it takes them, else the terminal once it is given back. The run-time error line
// and the exit code are as ever, a broken standard output and a file size limit
// notwithstanding.
TEST(Application, FailedSaveAnswersReachTheMemberWhateverTheStreams) {
    struct Case {
        const char* name;
        const char* shell_prefix;
        const char* redirections;  // "$1" is a file in the scratch folder
        bool broken_stdout;
        bool on_stderr_file;  // else on the terminal
        int exit_code;
    };
    const Case cases[] = {
        {"standard error in a file, standard output a pipe nobody reads", "", "2>\"$1\"", true,
         true, 5},
        {"all three closed", "", "<&- >&- 2>&-", false, false, 5},
        {"standard error closed", "", "2>&-", false, false, 5},
        {"standard error on a full disk", "", "2>/dev/full", false, false, 5},
        {"standard error in a file, no room for files at all", "ulimit -f 0; ", "2>\"$1\"", false,
         false, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir("zarox-e2e-app");
        ASSERT_FALSE(dir.Path().empty());
        const fs::path work = dir.Path() / "work";
        fs::create_directory(work);
        if (c.exit_code == 5) fs::create_directory(work / "zarox.app");
        const std::string errors = dir.File("stderr");
        PtyOptions options = InDirectory(work);
        options.binary = "/bin/sh";
        options.args = {"-c", std::string(c.shell_prefix) + "exec \"$0\" " + c.redirections,
                        ZAROX_BINARY, errors};
        int output[2] = {-1, -1};
        if (c.broken_stdout) {
            ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
            close(output[0]);
            options.stdout_fd = output[1];
        }
        PtySession session(options);
        if (output[1] >= 0) close(output[1]);
        TypeWholeApplication(session);
        const ExitStatus status = session.WaitExit(std::chrono::seconds(30));
        ASSERT_TRUE(status.exited) << "signal " << status.signal << "\n" << session.Dump();
        EXPECT_EQ(status.code, c.exit_code);
        EXPECT_TRUE(SameModes(session.ModesBefore(), session.ModesNow()));
        const std::string shown = c.on_stderr_file ? ReadWhole(errors) : AfterTheRestore(session);
        EXPECT_NE(shown.find("zarox: cannot save "), std::string::npos) << Escaped(shown);
        EXPECT_TRUE(
            shown.ends_with(c.on_stderr_file ? ReportedText() : AsOnTheTerminal(ReportedText())))
            << Escaped(shown);
    }
}

// A working folder whose name holds control sequences (the clipboard's OSC 52, a window
// title, SGR): every line printed after the terminal is given back shows them escaped, and
// sends none of them.
TEST(Application, PrintedPathsAreMadeHarmless) {
    ScratchDirectory dir("zarox-e2e-app");
    ASSERT_FALSE(dir.Path().empty());
    const std::string folder = "x\x1b]52;c;SGVsbG8=\x07\x1b]0;title\x07\x1b[31mred";
    const fs::path work = dir.Path() / folder;
    fs::create_directory(work);
    fs::create_directory(work / "zarox.app");
    PtySession session(InDirectory(work));
    TypeWholeApplication(session);
    const ExitStatus status = session.WaitExit(std::chrono::seconds(30));
    ASSERT_TRUE(status.exited) << session.Dump();
    EXPECT_EQ(status.code, 5);
    const std::string after = AfterTheRestore(session);
    EXPECT_EQ(after.find_first_of("\x1b\x07\x9b"), std::string::npos) << Escaped(after);
    const std::string shown = "x\\x1b]52;c;SGVsbG8=\\x07\\x1b]0;title\\x07\\x1b[31mred";
    EXPECT_NE(after.find("zarox: silent: zrx-info.da1 is neither in "), std::string::npos);
    EXPECT_NE(after.find("zarox: cannot save " + fs::canonical(dir.Path()).string() + "/" + shown +
                         "/zarox.app: Is a directory"),
              std::string::npos)
        << Escaped(after);
    // The silent line names the folder too.
    EXPECT_NE(after.find(shown + " nor in "), std::string::npos) << Escaped(after);
}

// The names in `dir` other than "zarox.app".
std::vector<std::string> Leftovers(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() != "zarox.app") names.push_back(entry.path().filename());
    }
    return names;
}

// The real program killed with SIGKILL while it saves, again and again: each step of the
// save is slowed by the fault shim and the kill comes at a random time after the first.
// While the new file is written it has no name (where the file system gives unnamed files);
// whatever name a kill leaves, the next save removes; "zarox.app" is always the old file or
// the new one, whole.
TEST(Application, KilledWhileSavingLeavesNoNamedFileBehind) {
    constexpr int kRuns = 40;
    constexpr int kStepPauseMs = 20;
    constexpr int kSteps = 4;  // write, fsync, linkat, rename
    ScratchDirectory dir("zarox-e2e-kill");
    ASSERT_FALSE(dir.Path().empty());
    const fs::path work = dir.Path() / "work";
    fs::create_directory(work);
    const std::string note = dir.File("note");
    std::mt19937 random(12);
    std::uniform_int_distribution<int> delay_ms(0, kSteps * kStepPauseMs + 10);
    int killed_unnamed = 0;  // before the complete file was linked under a name
    int left_while_unnamed = 0;
    int runs_leaving_names = 0;
    for (int run = 0; run < kRuns; ++run) {
        // Every other run as on a file system without unnamed files.
        const bool unnamed = run % 2 == 0;
        SCOPED_TRACE("run " + std::to_string(run) + (unnamed ? "" : ", named new file"));
        std::ofstream(work / "zarox.app", std::ios::binary | std::ios::trunc) << kOldFile;
        fs::remove(note);
        PtyOptions options = InDirectory(work);
        options.environment = WithFaultShim({{"ZAROX_PAUSE", "write,fsync,linkat,rename"},
                                             {"ZAROX_PAUSE_MS", std::to_string(kStepPauseMs)},
                                             {"ZAROX_PAUSE_NOTE", note},
                                             {"ZAROX_FAIL", unnamed ? "" : "tmpfile:95"}});
        PtySession session(options);
        TypeWholeApplication(session);
        ASSERT_TRUE(session.WaitFor([&] { return fs::exists(note); }, std::chrono::seconds(20)))
            << session.Dump();
        session.Pump(std::chrono::milliseconds(delay_ms(random)));
        session.Kill(SIGKILL);
        const ExitStatus status = session.WaitExit(std::chrono::seconds(10));
        ASSERT_FALSE(status.timed_out);
        // The shim notes each step before it runs: with no "linkat" noted, the kill came
        // while the file still had no name.
        const bool named_yet = ReadWhole(note).find("linkat") != std::string::npos;
        const bool left_names = !Leftovers(work).empty();
        if (left_names) ++runs_leaving_names;
        if (unnamed && !named_yet) {
            ++killed_unnamed;
            if (left_names) ++left_while_unnamed;
        }
        const std::string saved = ReadWhole(work / "zarox.app");
        EXPECT_TRUE(saved == kOldFile || saved == TypedFile()) << Escaped(saved);
    }
    std::cout << killed_unnamed << " of " << kRuns << " runs killed while the new file had no "
              << "name, " << runs_leaving_names << " left a name behind for the next save\n";
    EXPECT_EQ(left_while_unnamed, 0);
    EXPECT_GT(killed_unnamed, 0);

    // A save that runs through removes every name the kills left.
    PtySession session(InDirectory(work));
    TypeWholeApplication(session);
    ASSERT_TRUE(session.WaitForScreenText("Rename the completed file")) << session.Dump();
    EXPECT_EQ(Leftovers(work), std::vector<std::string>{});
    EXPECT_EQ(ReadWhole(work / "zarox.app"), TypedFile());
}

}  // namespace
}  // namespace zarox::e2e
