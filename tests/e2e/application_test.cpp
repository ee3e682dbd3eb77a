// The membership application in the real program on a pty: typed as a terminal sends it,
// saved as "zarox.app" in the program's working directory.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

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
// settings; the sanitizer build's runtime is told not to mind that it comes second.
std::vector<std::pair<std::string, std::string>> WithFaultShim(
    std::vector<std::pair<std::string, std::string>> faults) {
    std::vector<std::pair<std::string, std::string>> environment = PtyOptions::DefaultEnvironment();
    environment.emplace_back("LD_PRELOAD", ZAROX_FAULT_SHIM);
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

// Whose program meets whose file: the super-user and a read-only file, which is refused and
// kept; an ordinary user (setpriv) and someone else's world-writable file in a sticky folder,
// which that user may write but not replace, so it is written in place.
TEST(Application, SaveRespectsTheFileWhoeverRunsTheProgram) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs the super-user and setpriv";
    }
    constexpr uid_t kOtherUser = 65533;
    struct Case {
        const char* name;
        bool as_nobody;
        mode_t folder_mode;
        uid_t file_owner;
        mode_t file_mode;
        int exit_code;  // 0: the closing page is shown
        bool replaced;
    };
    const Case cases[] = {
        {"root and a read-only file", false, 0755, 0, 0444, 5, false},
        {"nobody, a sticky folder and someone else's file", true, 01777, kOtherUser, 0666, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir("zarox-e2e-app");
        ASSERT_FALSE(dir.Path().empty());
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        const fs::path work = dir.Path() / "work";
        fs::create_directory(work);
        ASSERT_EQ(chmod(work.c_str(), c.folder_mode), 0);
        const fs::path file = work / "zarox.app";
        std::ofstream(file, std::ios::binary) << kOldFile;
        ASSERT_EQ(chown(file.c_str(), c.file_owner, c.file_owner), 0);
        ASSERT_EQ(chmod(file.c_str(), c.file_mode), 0);
        PtyOptions options = InDirectory(work);
        if (c.as_nobody) {
            options.binary = "/usr/bin/setpriv";
            options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", ZAROX_BINARY};
        }
        PtySession session(options);
        TypeWholeApplication(session);
        if (c.exit_code == 0) {
            ASSERT_TRUE(session.WaitForScreenText("Rename the completed file")) << session.Dump();
        } else {
            const ExitStatus status = session.WaitExit(std::chrono::seconds(30));
            ASSERT_TRUE(status.exited) << session.Dump();
            EXPECT_EQ(status.code, c.exit_code);
            EXPECT_NE(session.Output().find("Runtime error 005 at 02A7:00B5.\r\r\n"),
                      std::string::npos);
        }
        EXPECT_EQ(ReadWhole(file), c.replaced ? TypedFile() : std::string(kOldFile));
        struct stat info = {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.file_owner);
        EXPECT_EQ(info.st_mode & 07777, c.file_mode);
        EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
    }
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
