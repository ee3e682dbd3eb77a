#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "console/ecma48_reader.h"
#include "console/key_codes.h"
#include "console/platform.h"

namespace zarox {

// Turns the bytes a terminal sends for typed keys into PC key codes: UTF-8 text into code
// page 437 codes, the xterm, VT220, rxvt and Linux console escape sequences into extended
// keys, and the progressive keyboard protocol's CSI ... u forms into the same codes (Esc,
// Alt with a key, Ctrl with a letter, the keypad). Bytes may arrive in any split; the decoder keeps
// an unfinished sequence until more bytes or Expire() settle it. Nothing from an unknown or broken
// sequence ever comes out as text: the terminal's answers that come late (control strings, cursor
// and mode reports, device attributes) are swallowed whole.
class KeyDecoder {
  public:
    // The most bytes a control string (OSC, DCS, APC, PM, SOS) holds: one with no end in sight
    // ends after them, and the bytes after it are keys again.
    static constexpr std::size_t kMaxStringBytes = Ecma48Reader::kMaxStringBytes;

    // Decodes `bytes`, appending every finished key to `keys`. Returns true when a Ctrl-C
    // (byte 3) was among them; it is a break, not a key, wherever it appears. `continues`
    // says that these bytes follow the previous ones at once (one paste split over reads).
    bool Feed(std::span<const std::uint8_t> bytes, std::deque<KeyEvent>& keys,
              bool continues = false);

    // True while the bytes fed so far end inside a sequence or character, a lone Esc included.
    bool Incomplete() const { return state_ != State::kGround || !reader_.Idle(); }

    // No more bytes came in time: a lone Esc becomes key 27 (two in a row, two keys), Esc P
    // and Esc X that came together Alt-P and Alt-X, any other unfinished sequence, string or
    // character is dropped.
    void Expire(std::deque<KeyEvent>& keys);

  private:
    // What the decoder itself waits for; the reader holds where a sequence or string stands.
    enum class State : std::uint8_t {
        kGround,
        kUtf8,         // inside a multi-byte character
        kAltOrString,  // after Esc P or Esc X in one burst: Alt with the letter, or a DCS or SOS
        kLinuxFKey,    // after Esc [ [ (Linux console F1-F5)
        kMouse,        // the three bytes after Esc [ M
    };
    using Piece = Ecma48Reader::Piece;

    // Feeds `byte` to the reader and turns what it finished into keys.
    void Read(std::uint8_t byte, std::deque<KeyEvent>& keys);
    // `after_string`: the piece began with the Esc that ended a control string.
    void Take(const Piece& piece, bool after_string, std::deque<KeyEvent>& keys);
    void Ground(std::uint8_t byte, std::deque<KeyEvent>& keys);
    void Utf8(std::uint8_t byte, std::deque<KeyEvent>& keys);
    void EscapeAnd(std::uint8_t byte, std::deque<KeyEvent>& keys);
    void StringStart(std::uint8_t introducer, bool after_string, std::deque<KeyEvent>& keys);
    void AltOrString(std::uint8_t byte, std::deque<KeyEvent>& keys);
    void LinuxFKey(std::uint8_t byte, std::deque<KeyEvent>& keys);
    void StartUtf8(std::uint8_t byte);
    void FinishCsi(std::uint8_t final_byte, std::deque<KeyEvent>& keys);
    void FinishSs3(std::uint8_t final_byte, std::deque<KeyEvent>& keys);
    void FinishProtocolKey(int code, std::deque<KeyEvent>& keys);
    void PushProtocolCharacter(int code, bool shift, bool alt, bool ctrl,
                               std::deque<KeyEvent>& keys);

    Ecma48Reader reader_;
    State state_ = State::kGround;
    // The pending Esc came right after another (Esc Esc [ is an Alt-modified key in rxvt).
    bool doubled_escape_ = false;
    // The character being assembled, the bytes it still needs, and its least valid value. (Esc
    // before a character that Alt gives no PC key of its own is Esc and then the character.)
    char32_t utf8_value_ = 0;
    int utf8_needed_ = 0;
    char32_t utf8_minimum_ = 0;
    int mouse_bytes_left_ = 0;
    // The letter after Esc in kAltOrString.
    std::uint8_t introducer_ = 0;
    // A line feed right after a carriage return is the same Enter (CR LF line ends in pastes).
    bool after_cr_ = false;
    // Whether the byte being decoded came right after others (a paste, or the rest of what
    // one key sends), not typed on its own.
    bool in_burst_ = false;
    // A Ctrl-C that came as a protocol sequence, for Feed to report.
    bool break_in_sequence_ = false;
};

}  // namespace zarox
