#include "runtime/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace zarox {
namespace {

TEST(HarmlessText, ControlsAndBrokenBytesAreShownEscapedAndLettersKept) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"/home/robin/zarox.app", "/home/robin/zarox.app"},
        {"/tmp/Ren\xC3\xA9"
         "e/\xE5\xAD\x97",
         "/tmp/Ren\xC3\xA9"
         "e/\xE5\xAD\x97"},
        // OSC 52 (the clipboard), a window title, SGR.
        {"/x\x1b]52;c;SGVsbG8=\x07\x1b]0;t\x07\x1b[31m",
         "/x\\x1b]52;c;SGVsbG8=\\x07\\x1b]0;t\\x07\\x1b[31m"},
        {"a\tb\nc\rd\x7f", "a\\x09b\\x0ac\\x0dd\\x7f"},
        // C1 controls as UTF-8 (CSI) and as bare bytes, a cut-short character, an overlong one.
        {"\xC2\x9B"
         "31m",
         "\\xc2\\x9b31m"},
        {"\x9B"
         "31m\xC3",
         "\\x9b31m\\xc3"},
        {"\xC0\xAF", "\\xc0\\xaf"},
        {"back\\slash", "back\\\\slash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(HarmlessText(c.text), c.shown);
    }
}

// Each closed standard descriptor gets /dev/null and is named as closed; the open ones are left
// as they are. Run in a child, which may close its own.
TEST(StandardStreams, ClosedOnesAreOpenedOnDevNull) {
    const bool cases[][3] = {
        {true, true, true},   {false, false, true},  {true, false, true},
        {false, true, false}, {false, false, false},
    };
    for (const auto& closed : cases) {
        SCOPED_TRACE(std::to_string(closed[0]) + std::to_string(closed[1]) +
                     std::to_string(closed[2]));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int fd = 0; fd <= 2; ++fd) {
                if (closed[fd]) close(fd);
            }
            const StandardStreams streams = OpenStandardStreams();
            int wrong = streams.error != 0 ? 1 : 0;
            struct stat null_device = {};
            stat("/dev/null", &null_device);
            for (int fd = 0; fd <= 2; ++fd) {
                struct stat info = {};
                if (fstat(fd, &info) != 0 || streams.closed[fd] != closed[fd]) wrong |= 2;
                if (closed[fd] && info.st_rdev != null_device.st_rdev) wrong |= 4;
            }
            // The next file opened takes a number above them.
            const int next = open("/dev/null", O_RDONLY);
            if (next <= 2) wrong |= 8;
            _exit(wrong);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
}  // namespace zarox
