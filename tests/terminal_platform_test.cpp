#include "console/terminal_platform.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal_input.h"

#include "runtime/program_exit.h"

namespace zarox {
namespace {

using namespace std::chrono_literals;

KeyEvent Char(int code) {
    return {static_cast<std::uint8_t>(code), 0};
}
KeyEvent Ext(int scan) {
    return {0, static_cast<std::uint8_t>(scan)};
}

void WriteString(int fd, std::string_view bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string Printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
    return out;
}

std::string ReadAvailable(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

// The platform on two pipes: keys go in at `keys_in`, the terminal's bytes come out at
// `screen_out`.
class PipePlatform {
  public:
    explicit PipePlatform(std::int64_t escape_timeout_us = 25'000) {
        int input[2];
        int output[2];
        EXPECT_EQ(pipe(input), 0);
        EXPECT_EQ(pipe(output), 0);
        keys_in = input[1];
        screen_out = output[0];
        input_read_ = input[0];
        output_write_ = output[1];
        fcntl(screen_out, F_SETFL, O_NONBLOCK);
        TerminalSettings settings;
        settings.input_fd = input_read_;
        settings.output_fd = output_write_;
        settings.escape_timeout_us = escape_timeout_us;
        platform = TerminalPlatform::Create(settings);
    }
    ~PipePlatform() {
        platform.reset();
        for (int fd : {keys_in, screen_out, input_read_, output_write_}) {
            if (fd >= 0) close(fd);
        }
    }
    void CloseKeys() {
        close(keys_in);
        keys_in = -1;
    }

    std::unique_ptr<TerminalPlatform> platform;
    int keys_in = -1;
    int screen_out = -1;

  private:
    int input_read_ = -1;
    int output_write_ = -1;
};

std::vector<KeyEvent> Poll(TerminalPlatform& platform, std::chrono::milliseconds timeout) {
    std::deque<KeyEvent> keys;
    platform.PollInput(keys,
                       std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    return {keys.begin(), keys.end()};
}

ScreenImage FilledScreen(std::uint8_t character, std::uint8_t attribute) {
    ScreenImage screen{};
    for (std::size_t i = 0; i < screen.size(); i += 2) {
        screen[i] = character;
        screen[i + 1] = attribute;
    }
    return screen;
}

TEST(TerminalPlatform, KeysFromAPipe) {
    PipePlatform pipes;
    WriteString(pipes.keys_in, "a\xC3\xA9\x1b[A\r");
    std::vector<KeyEvent> keys;
    while (keys.size() < 4) {
        const auto more = Poll(*pipes.platform, 1000ms);
        ASSERT_FALSE(more.empty());
        keys.insert(keys.end(), more.begin(), more.end());
    }
    EXPECT_EQ(keys, (std::vector{Char('a'), Char(130), Ext(72), Char(13)}));
}

// Keys pile up while nothing reads them (the closing credits, the roster's pauses): a paste
// of every page of the application arrives whole, a flood stops at the bound, and a Ctrl-C
// after it still counts.
TEST(TerminalPlatform, PendingKeysAreBounded) {
    struct Case {
        const char* name;
        std::size_t typed;
        std::size_t kept;
    };
    constexpr std::size_t kBound = TerminalInput::kMaxPendingKeys;
    // Five pages, every field full (126 characters and Enter), a key for each page between.
    constexpr std::size_t kWholeApplication = 31 * 127 + 5;
    const Case cases[] = {
        {"a whole application", kWholeApplication, kWholeApplication},
        {"up to the bound", kBound, kBound},
        {"a flood", kBound * 3 + 17, kBound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipePlatform pipes;
        std::string typed;
        for (std::size_t i = 0; i < c.typed; ++i) typed += static_cast<char>('a' + i % 26);
        std::thread writer([&] {
            WriteString(pipes.keys_in, typed);
            WriteString(pipes.keys_in, "\x03");
        });
        std::deque<KeyEvent> keys;
        const auto start = std::chrono::steady_clock::now();
        while (!pipes.platform->BreakPending() && std::chrono::steady_clock::now() - start < 20s) {
            pipes.platform->PollInput(keys, 100'000);
        }
        writer.join();
        EXPECT_TRUE(pipes.platform->BreakPending());
        ASSERT_EQ(keys.size(), c.kept);
        // The first keys in their order; the ones past the bound are the ones dropped.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] != Char('a' + static_cast<int>(i % 26))) {
                ADD_FAILURE() << "key " << i;
                break;
            }
        }
    }
}

TEST(TerminalPlatform, LoneEscapeComesAfterTheEscapeTimeout) {
    PipePlatform pipes(50'000);
    WriteString(pipes.keys_in, "\x1b");
    const auto start = std::chrono::steady_clock::now();
    std::vector<KeyEvent> keys;
    while (keys.empty() && std::chrono::steady_clock::now() - start < 5s) {
        keys = Poll(*pipes.platform, 5000ms);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(keys, std::vector{Char(27)});
    // Not before the escape timeout, and because of it, not because the poll ran out.
    EXPECT_GE(waited, 50ms);
    EXPECT_LT(waited, 5000ms);
}

// A person typing Esc and then a word before the escape timeout: Esc, then the word, not Alt
// with its first letter.
TEST(TerminalPlatform, EscThenTypingBeforeTheTimeoutIsEscAndTheText) {
    PipePlatform pipes(2'000'000);
    WriteString(pipes.keys_in, "abc");
    EXPECT_EQ(Poll(*pipes.platform, 1000ms), (std::vector{Char('a'), Char('b'), Char('c')}));
    WriteString(pipes.keys_in, "\x1b");
    EXPECT_TRUE(Poll(*pipes.platform, 70ms).empty()) << "read, waiting for what follows";
    WriteString(pipes.keys_in, "hello");
    std::vector<KeyEvent> keys;
    while (keys.size() < 6) {
        const auto more = Poll(*pipes.platform, 1000ms);
        ASSERT_FALSE(more.empty());
        keys.insert(keys.end(), more.begin(), more.end());
    }
    EXPECT_EQ(keys, (std::vector{Char(27), Char('h'), Char('e'), Char('l'), Char('l'), Char('o')}));
}

// A sequence whose pieces come in reads of their own (as a terminal's two writes, or a slow
// line, deliver it) is one key, wherever it is cut: no Esc and no text leak out of it.
TEST(TerminalPlatform, SequenceSplitAcrossReadsIsOneKey) {
    const struct {
        const char* name;
        std::string_view keys;
        std::size_t at;
        KeyEvent key;
    } splits[] = {
        {"down after Esc", "\x1b[B", 1, Ext(80)},
        {"down after Esc [", "\x1b[B", 2, Ext(80)},
        {"up as SS3 after Esc", "\x1bOA", 1, Ext(72)},
        {"down with modifiers in the middle", "\x1b[1;5B", 4, Ext(80)},
        {"F5 before its final byte", "\x1b[15~", 4, Ext(63)},
    };
    for (const auto& split : splits) {
        SCOPED_TRACE(split.name);
        PipePlatform pipes(2'000'000);
        WriteString(pipes.keys_in, split.keys.substr(0, split.at));
        EXPECT_TRUE(Poll(*pipes.platform, 0ms).empty()) << "only looks, holds the half sequence";
        std::thread late([&] {
            std::this_thread::sleep_for(30ms);
            WriteString(pipes.keys_in, split.keys.substr(split.at));
        });
        std::vector<KeyEvent> keys;
        const auto start = std::chrono::steady_clock::now();
        while (keys.empty() && std::chrono::steady_clock::now() - start < 5s) {
            keys = Poll(*pipes.platform, 1000ms);
        }
        late.join();
        EXPECT_EQ(keys, std::vector{split.key});
        EXPECT_TRUE(Poll(*pipes.platform, 50ms).empty()) << "nothing left over";
    }
}

TEST(TerminalPlatform, TimeoutWithoutInputReturnsNothing) {
    PipePlatform pipes;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Poll(*pipes.platform, 30ms).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_FALSE(pipes.platform->BreakPending());
}

TEST(TerminalPlatform, EndOfInputOnlyMeansNoMoreKeys) {
    PipePlatform pipes;
    WriteString(pipes.keys_in, "x");
    pipes.CloseKeys();
    EXPECT_EQ(Poll(*pipes.platform, 1000ms), std::vector{Char('x')});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Poll(*pipes.platform, 30ms).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(TerminalPlatform, CtrlCAndSigintAreBreaks) {
    PipePlatform pipes;
    WriteString(pipes.keys_in, "\x03");
    EXPECT_TRUE(Poll(*pipes.platform, 1000ms).empty());
    EXPECT_TRUE(pipes.platform->BreakPending());
    // A break already pending does not cut a wait short (a delay keeps its length until
    // the next key read or write acts on it), but keys still end the wait.
    const auto start = std::chrono::steady_clock::now();
    Poll(*pipes.platform, 100ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    WriteString(pipes.keys_in, "k");
    EXPECT_EQ(Poll(*pipes.platform, 5000ms), (std::vector<KeyEvent>{{'k', 0}}));
    pipes.platform->ClearBreak();
    EXPECT_FALSE(pipes.platform->BreakPending());

    raise(SIGINT);  // arrives while not polling: seen at the next poll
    Poll(*pipes.platform, 5000ms);
    EXPECT_TRUE(pipes.platform->BreakPending());
}

TEST(TerminalPlatform, TerminationSignalsEndThePoll) {
    const std::map<int, int> cases = {{SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}};
    for (const auto& [signal_number, exit_code] : cases) {
        SCOPED_TRACE(signal_number);
        PipePlatform pipes;
        raise(signal_number);
        try {
            Poll(*pipes.platform, 5000ms);
            ADD_FAILURE() << "no ProgramExit";
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.exit_code, exit_code);
            EXPECT_EQ(exit.signal, signal_number);
            EXPECT_EQ(exit.message, "");
        }
    }
}

TEST(TerminalPlatform, GivesTheSignalHandlersBack) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    sigaction(SIGINT, &ignore, &before);
    {
        PipePlatform pipes;
        struct sigaction during = {};
        sigaction(SIGINT, nullptr, &during);
        EXPECT_NE(during.sa_handler, SIG_IGN);
    }
    struct sigaction after = {};
    sigaction(SIGINT, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

TEST(TerminalPlatform, OnlyOneAtATime) {
    PipePlatform pipes;
    EXPECT_THROW(TerminalPlatform::Create(TerminalSettings{}), std::logic_error);
}

TEST(TerminalPlatform, EntersPresentsOnlyChangesAndLeavesOnce) {
    PipePlatform pipes;
    EXPECT_EQ(ReadAvailable(pipes.screen_out), "\x1b[?1049h\x1b[?7l");
    const ScreenImage screen = FilledScreen(0xB1, Attribute(14, 1));
    pipes.platform->Present(screen, {1, 1, 0x20, 0});
    const std::string first = ReadAvailable(pipes.screen_out);
    EXPECT_GT(first.size(), 2000u * 3);
    pipes.platform->Present(screen, {1, 1, 0x20, 0});
    EXPECT_EQ(ReadAvailable(pipes.screen_out), "");
    pipes.platform->Restore();
    EXPECT_EQ(ReadAvailable(pipes.screen_out), "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l");
    pipes.platform->Restore();
    EXPECT_EQ(ReadAvailable(pipes.screen_out), "");
}

// A real terminal: raw mode, given back exactly; the notice while too small.
class PtyPlatform : public testing::Test {
  protected:
    void SetUp() override {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        fcntl(master_, F_SETFL, O_NONBLOCK);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    }
    void TearDown() override {
        close(master_);
        close(slave_);
    }
    // Nobody answers the start-up queries here unless a test does: not asked.
    std::unique_ptr<TerminalPlatform> Create(std::int64_t resize_answer_us = 3'000'000,
                                             std::int64_t probe_us = 0) {
        TerminalSettings settings;
        settings.input_fd = slave_;
        settings.output_fd = slave_;
        settings.resize_answer_us = resize_answer_us;
        settings.probe = probe_us > 0;
        settings.probe_timeout_us = probe_us;
        settings.escape_timeout_us = 2'000'000;
        return TerminalPlatform::Create(settings);
    }
    void Resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
        raise(SIGWINCH);  // the pty is not this process's controlling terminal
    }

    int master_ = -1;
    int slave_ = -1;
    termios before_{};
};

TEST_F(PtyPlatform, RawModeWhileOwnedAndTheModesGivenBackExactly) {
    auto platform = Create();
    termios raw{};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    platform->Restore();
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof(after.c_cc)), 0);
}

TEST_F(PtyPlatform, TooSmallShowsTheNoticeUntilItFits) {
    auto platform = Create();
    const std::string entered = ReadAvailable(master_);
    EXPECT_NE(entered.find("\x1b[8;25;80t"), std::string::npos) << "asks to grow";
    EXPECT_EQ(platform->Rows(), 24);

    const ScreenImage screen = FilledScreen('W', Attribute(15, 4));
    platform->Present(screen, {1, 1, 0x20, 0});
    const std::string notice = ReadAvailable(master_);
    EXPECT_NE(notice.find("this window is 80x24."), std::string::npos);
    EXPECT_NE(notice.find("Make the window one row taller."), std::string::npos);
    EXPECT_NE(notice.find("Ctrl-C quits."), std::string::npos);
    EXPECT_EQ(notice.find('W'), std::string::npos);
    platform->Present(screen, {1, 1, 0x20, 0});
    EXPECT_EQ(ReadAvailable(master_), "") << "the notice is shown once";

    // Keys for a screen nobody sees are dropped; the wait lasts its time all the same.
    WriteString(master_, "\x1b[Bx\r");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Poll(*platform, 100ms).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    // A Ctrl-C still counts.
    WriteString(master_, "y\x03");
    Poll(*platform, 1000ms);
    EXPECT_TRUE(platform->BreakPending());
    platform->ClearBreak();

    Resize(80, 25);
    Poll(*platform, 50ms);  // the program goes on; the resize is seen while it waits
    EXPECT_EQ(platform->Rows(), 25);
    const std::string repaint = ReadAvailable(master_);
    EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
    EXPECT_GE(std::count(repaint.begin(), repaint.end(), 'W'), 2000);
    WriteString(master_, "z");
    EXPECT_EQ(Poll(*platform, 1000ms), std::vector{Char('z')}) << "keys count again";

    platform->Restore();
    EXPECT_NE(ReadAvailable(master_).find("\x1b[8;24;80t"), std::string::npos)
        << "the terminal is given back at the size it had";
}

// The size goes back at exit only if it is still the one the terminal grew to when asked.
TEST_F(PtyPlatform, GivesBackOnlyTheSizeItChanged) {
    constexpr std::chrono::milliseconds kAnswerTime = 200ms;
    struct Step {
        std::chrono::milliseconds after;
        int columns;
        int rows;
    };
    struct Case {
        const char* name;
        std::vector<Step> resizes;
        bool shrinks_back;
    };
    const Case cases[] = {
        {"grown as asked", {{0ms, 80, 25}}, true},
        {"not grown", {}, false},
        {"made taller by hand after the answer time", {{kAnswerTime + 200ms, 80, 25}}, false},
        {"grown, then resized by hand and back",
         {{0ms, 80, 25}, {0ms, 100, 30}, {0ms, 80, 25}},
         false},
        {"grown, then resized by hand", {{0ms, 80, 25}, {0ms, 90, 25}}, false},
        {"grown to another size", {{0ms, 81, 25}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resize(80, 24);
        auto platform = Create(std::chrono::microseconds(kAnswerTime).count());
        ReadAvailable(master_);
        for (const Step& step : c.resizes) {
            std::this_thread::sleep_for(step.after);
            Resize(step.columns, step.rows);
            Poll(*platform, 30ms);
        }
        platform->Restore();
        const std::string left = ReadAvailable(master_);
        EXPECT_EQ(left.find("\x1b[8;24;80t") != std::string::npos, c.shrinks_back)
            << "left: " << left.substr(left.find("\x1b[?1049l"));
    }
}

// Asked together with the device attributes, the terminal's answers decide; keys typed during
// the wait are kept; where the protocol is there, Esc comes at once, and every leaving pops.
TEST_F(PtyPlatform, KeyboardProtocolWhereTheTerminalHasIt) {
    struct Case {
        const char* name;
        std::string answer;  // "": the terminal answers nothing
        bool pushed;
    };
    const Case cases[] = {
        {"has it", "\x1b[?0u\x1b[?62;22c", true},
        {"has it, a key typed meanwhile", "k\x1b[?1u\x1b[?64c", true},
        {"does not have it", "\x1b[?62;22c", false},
        {"answers nothing", "", false},
    };
    Resize(80, 25);  // keys count only where the screen can be seen
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string asked;
        std::thread terminal([&] {
            const auto start = std::chrono::steady_clock::now();
            while (asked.find("\x1b[c") == std::string::npos &&
                   std::chrono::steady_clock::now() - start < 5s) {
                asked += ReadAvailable(master_);
                std::this_thread::sleep_for(1ms);
            }
            if (!c.answer.empty()) WriteString(master_, c.answer);
        });
        const auto start = std::chrono::steady_clock::now();
        auto platform = Create(3'000'000, 300'000);
        const auto waited = std::chrono::steady_clock::now() - start;
        terminal.join();
        EXPECT_NE(asked.find("\x1b[?u\x1b[>c\x1b[c"), std::string::npos) << Printable(asked);
        if (c.answer.empty()) {
            EXPECT_GE(waited, 300ms);
        } else {
            EXPECT_LT(waited, 300ms) << "the device attributes end the wait";
        }
        const std::string pushed = ReadAvailable(master_);
        EXPECT_EQ(pushed == "\x1b[>1u", c.pushed) << Printable(pushed);
        if (c.answer.starts_with('k')) {
            EXPECT_EQ(Poll(*platform, 1000ms), std::vector{Char('k')});
        }
        if (c.pushed) {
            // Not the lone Esc's timeout (two seconds here): the protocol's Esc is one key.
            WriteString(master_, "\x1b[27u");
            const auto esc_start = std::chrono::steady_clock::now();
            EXPECT_EQ(Poll(*platform, 5000ms), std::vector{Char(27)});
            EXPECT_LT(std::chrono::steady_clock::now() - esc_start, 1000ms);
            WriteString(master_, "\x1b[99;5u");
            Poll(*platform, 1000ms);
            EXPECT_TRUE(platform->BreakPending()) << "Ctrl-C in the protocol's form";
        }
        platform->Restore();
        const std::string left = ReadAvailable(master_);
        const std::size_t pop = left.find("\x1b[<u");
        EXPECT_EQ(pop != std::string::npos, c.pushed) << Printable(left);
        if (c.pushed) {
            EXPECT_LT(pop, left.find("\x1b[?1049l")) << "on the alternate screen";
        }
    }
}

// A terminal that answers each round of the start-up questions (each ends with the primary
// device attributes, asked directly or through GNU screen) with the next of `answers`, and
// keeps everything it was sent.
std::string AnswerRounds(int master, const std::vector<std::string>& answers) {
    std::string asked;
    std::size_t answered = 0;
    const auto start = std::chrono::steady_clock::now();
    while (answered < answers.size() && std::chrono::steady_clock::now() - start < 5s) {
        asked += ReadAvailable(master);
        std::size_t rounds = 0;
        for (std::size_t at = asked.find("\x1b[c"); at != std::string::npos;
             at = asked.find("\x1b[c", at + 1)) {
            ++rounds;
        }
        if (rounds > answered) {
            WriteString(master, answers[answered]);
            ++answered;
        }
        std::this_thread::sleep_for(1ms);
    }
    return asked;
}

// Sixteen OSC 4 answers, entry n given as `colour(n)`, and the device attributes.
template <typename Colour>
std::string PaletteAnswer(Colour colour) {
    std::string answer;
    for (int index = 0; index < 16; ++index) {
        const Rgb rgb = colour(index);
        char entry[64];
        std::snprintf(entry, sizeof(entry), "\x1b]4;%d;rgb:%02x%02x/%02x%02x/%02x%02x\x07", index,
                      rgb.red, rgb.red, rgb.green, rgb.green, rgb.blue, rgb.blue);
        answer += entry;
    }
    return answer + "\x1b[?62;22c";
}

// Start-up asks again where a first answer leaves the picture in doubt: whether a loaded
// palette took effect (else 24-bit colours, the palette given back), what the terminal around
// GNU screen has (else 256 colours), whether a terminal without UTF-8 decodes it once
// switched (then switched back at the way out).
TEST_F(PtyPlatform, SecondQuestionsSettleColoursAndGlyphs) {
    const auto own = [](int index) { return Rgb{static_cast<std::uint8_t>(index), 0x11, 0x22}; };
    const auto vga = [](int index) {
        for (int colour = 0; colour < 16; ++colour) {
            if (kVgaToAnsi[static_cast<std::size_t>(colour)] + (colour >= 8 ? 8 : 0) == index)
                return kVgaPalette[static_cast<std::size_t>(colour)];
        }
        return Rgb{};
    };
    struct Case {
        const char* name;
        bool locale_neutral;
        std::vector<std::string> answers;
        std::string drawn;      // in what the screen is drawn
        std::string not_drawn;  // in nothing written from the start to the first picture
        std::string leave;      // in what gives the terminal back
    };
    const std::string blue_on_black = "\xe2\x96\x91";  // a light shade, as UTF-8
    const Case cases[] = {
        {"a palette that takes effect",
         false,
         {PaletteAnswer(own), PaletteAnswer(vga)},
         "\x1b[22;34m",
         "38;2;0;0;170",
         "\x1b]4;15;rgb:0f/11/22\x1b\\"},
        {"a palette reported but ignored (Konsole)",
         false,
         {PaletteAnswer(own), PaletteAnswer(own)},
         "38;2;0;0;170",
         "\x1b[22;34m",
         "\x1b[?1049l"},
        {"GNU screen in a terminal that shows the palette",
         false,
         {"\x1b[>83;40900;0c\x1b[?1;2c", PaletteAnswer(own), PaletteAnswer(vga)},
         "\x1b[22;34m",
         "38;5;19",
         "\x1bP\x1b]4;15;rgb:0f/11/22\x07\x1b\\"},
        {"GNU screen in a terminal that answers no palette query",
         false,
         {"\x1b[>83;40900;0c\x1b[?1;2c", "\x1b[?62;22c"},
         "38;5;19",
         ";rgb:",
         "\x1b[?1049l"},
        {"Latin-1 that decodes UTF-8 once switched",
         true,
         {"\x1b[1;3R\x1b[?62;22c", "\x1b[1;2R\x1b[?62;22c"},
         "m" + blue_on_black,
         "m.",
         "\x1b%@"},
        {"Latin-1 that stays so",
         true,
         {"\x1b[1;3R\x1b[?62;22c", "\x1b[1;3R\x1b[?62;22c"},
         "m.",
         blue_on_black,
         "\x1b[?1049l"},
    };
    Resize(80, 25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string asked;
        std::thread terminal([&] { asked = AnswerRounds(master_, c.answers); });
        TerminalSettings settings;
        settings.input_fd = slave_;
        settings.output_fd = slave_;
        settings.probe = true;
        settings.probe_timeout_us = 1'000'000;
        settings.term = "xterm-256color";
        settings.style.utf8 = false;
        settings.style.colour_mode = ColourMode::kXterm256;
        settings.locale_neutral = c.locale_neutral;
        auto platform = TerminalPlatform::Create(settings);
        terminal.join();
        asked += ReadAvailable(master_);
        ScreenImage screen{};
        for (std::size_t i = 0; i < screen.size(); i += 2) {
            screen[i] = 0xB0;  // light shade, blue on black
            screen[i + 1] = 0x01;
        }
        platform->Present(screen, CursorState{1, 1, kHiddenCursorStart, 0});
        const std::string drawn = ReadAvailable(master_);
        EXPECT_NE(drawn.find(c.drawn), std::string::npos) << Printable(drawn);
        EXPECT_EQ((asked + drawn).find(c.not_drawn), std::string::npos) << Printable(asked + drawn);
        platform->Restore();
        const std::string leave = ReadAvailable(master_);
        EXPECT_NE(leave.find(c.leave), std::string::npos) << Printable(leave);
        // A terminal switched to UTF-8 is switched back; one never switched is left alone.
        const bool switched = asked.find("\x1b%G") != std::string::npos;
        EXPECT_EQ(switched, c.locale_neutral) << Printable(asked);
        EXPECT_EQ(leave.find("\x1b%@") != std::string::npos, c.leave == "\x1b%@")
            << Printable(leave);
    }
}

TEST_F(PtyPlatform, StandardErrorIsSilencedWhileOwned) {
    const int saved_stderr = dup(STDERR_FILENO);
    ASSERT_GE(saved_stderr, 0);
    dup2(slave_, STDERR_FILENO);
    {
        auto platform = Create();
        ReadAvailable(master_);
        WriteString(STDERR_FILENO, "library noise\n");
        EXPECT_EQ(ReadAvailable(master_).find("noise"), std::string::npos);
        platform->Restore();
        WriteString(STDERR_FILENO, "after\n");
        EXPECT_NE(ReadAvailable(master_).find("after"), std::string::npos);
    }
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
}

// The terminal comes back from the signal handler itself, then the signal kills as it would.
TEST_F(PtyPlatform, FatalSignalsGiveTheModesBackBeforeTheyKill) {
    // Forked without exec, so that the child uses this pty.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            auto platform = Create();
            raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    const std::string output = ReadAvailable(master_);
    EXPECT_NE(output.find("\x1b[?1049l"), std::string::npos);
    EXPECT_NE(output.find("\x1b[?25h"), std::string::npos);
}

TEST_F(PtyPlatform, ClosedOutputPipeGivesTheKeyboardModesBack) {
    // Forked without exec, so that the child uses this pty.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            int output[2];
            if (pipe(output) != 0) std::abort();
            close(output[0]);  // nobody reads the screen any more, as in "zarox | head"
            TerminalSettings settings;
            settings.input_fd = slave_;
            settings.output_fd = output[1];
            auto platform = TerminalPlatform::Create(settings);
            platform->Present(FilledScreen('x', 7), {});
        },
        testing::KilledBySignal(SIGPIPE), "");
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
}

}  // namespace
}  // namespace zarox
