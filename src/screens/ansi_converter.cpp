/*
 * Turns the bytes of an ANSI art file into a screen image, or into an error with its line number.
 * The trailer is checked first and cut off, and then an interpreter walks the remaining bytes
 * once, moving a cursor, tracking colours and filling character and attribute cells. Whatever
 * breaks a rule throws a refusal from wherever it is noticed, and the entry point turns that into
 * the result's error fields. The cursor counts columns and rows from 1, and its row may pass the
 * bottom of the screen as long as nothing is drawn there.
 */
#include "screens/ansi_converter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "console/key_codes.h"

namespace zarox {
namespace {

constexpr std::uint8_t kBlankAttribute = 0x07;

// ANSI colour order (black red green yellow blue magenta cyan white) to the PC's.
constexpr std::array<int, 8> kAnsiToPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The SAUCE record, 128 bytes at the very end of the file.
struct SauceLayout {
    static constexpr std::size_t kSize = 128;
    static constexpr std::string_view kId = "SAUCE00";
    static constexpr std::size_t kDataType = 94;  // 1: character
    static constexpr std::size_t kFileType = 95;  // 1: ANSi
    static constexpr std::size_t kTInfo1 = 96;    // width in columns, 16-bit little-endian
    static constexpr std::size_t kTInfo2 = 98;    // height in rows
    static constexpr std::size_t kComments = 104;
    static constexpr std::size_t kTFlags = 105;  // bit 0: iCE colours
    static constexpr std::string_view kCommentId = "COMNT";
    static constexpr std::size_t kCommentLineSize = 64;
};

// Parameters of one CSI sequence; -1 where a parameter is left out.
using Parameters = std::vector<int>;
constexpr int kMissing = -1;
// Limits a parameter after each digit, so the next step is at most 9999 * 10 + 9 and cannot
// overflow an int. The cap is still far beyond both screen dimensions, so clamping and range
// checks come out the same.
constexpr int kParameterCap = 9999;

// Thrown by PictureEnd and Interpreter and caught in ConvertAnsiArt; `line` counts from 1.
struct Refusal {
    int line;
    std::string message;
};

// A `text` that would run past the end compares as unequal, so callers need no length check of
// their own for the far end.
bool BytesEqual(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    if (at + text.size() > bytes.size()) return false;
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

int LineAt(std::span<const std::uint8_t> bytes, std::size_t position) {
    auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(position, bytes.size()));
    return 1 + static_cast<int>(std::count(bytes.begin(), end, key::kLineFeed));
}

// Low byte first: 50h 00h is 80. The caller must make sure that at + 1 lies inside the record.
int Word(std::span<const std::uint8_t> record, std::size_t at) {
    return record[at] | (record[at + 1] << 8);
}

// Where the picture ends: before the SUB that precedes a SAUCE record, or at the end.
std::size_t PictureEnd(std::span<const std::uint8_t> file) {
    // The size test comes first because the subtraction after it would wrap around on a shorter
    // file. Without the identifier the whole file is the picture, and a closing SUB is left to
    // Run.
    if (file.size() < SauceLayout::kSize ||
        !BytesEqual(file, file.size() - SauceLayout::kSize, SauceLayout::kId)) {
        return file.size();
    }
    const std::size_t sauce_at = file.size() - SauceLayout::kSize;
    const auto record = file.subspan(sauce_at);
    std::size_t trailer_at = sauce_at;
    const std::size_t comment_lines = record[SauceLayout::kComments];
    if (comment_lines > 0) {
        // Two comment lines, for example, make a block of 5 + 2 * 64 = 133 bytes, directly before
        // the record.
        const std::size_t block =
            SauceLayout::kCommentId.size() + comment_lines * SauceLayout::kCommentLineSize;
        // Comparing the block with sauce_at first keeps sauce_at - block from wrapping below zero.
        if (block > sauce_at || !BytesEqual(file, sauce_at - block, SauceLayout::kCommentId)) {
            throw Refusal{LineAt(file, sauce_at),
                          "SAUCE record announces a comment block that is not there"};
        }
        trailer_at = sauce_at - block;
    }
    if (trailer_at == 0 || file[trailer_at - 1] != key::kSubstitute) {
        throw Refusal{LineAt(file, trailer_at),
                      "SAUCE record without the end-of-file mark (SUB, 1Ah) before it"};
    }
    // The remaining refusals name the line of the SUB, so a 0Ah byte inside the comments or the
    // record does not shift the number.
    const int line = LineAt(file, trailer_at - 1);
    if (record[SauceLayout::kDataType] != 1 || record[SauceLayout::kFileType] != 1) {
        throw Refusal{line,
                      "SAUCE record does not describe an ANSi file (data type 1, file "
                      "type 1)"};
    }
    if (Word(record, SauceLayout::kTInfo1) != kScreenColumns ||
        Word(record, SauceLayout::kTInfo2) != kScreenRows) {
        throw Refusal{line, "SAUCE record gives " +
                                std::to_string(Word(record, SauceLayout::kTInfo1)) + "x" +
                                std::to_string(Word(record, SauceLayout::kTInfo2)) +
                                " instead of 80 columns by 25 rows"};
    }
    if ((record[SauceLayout::kTFlags] & 0x01) != 0) {
        throw Refusal{line, "SAUCE record turns iCE colours on; the screens use no bit 7"};
    }
    // The offset of the SUB itself, so the interpreter sees neither it nor the trailer.
    return trailer_at - 1;
}

// Holds the state of one pass over one picture: the read position, the cursor, the colours and the
// wrap flag. An object is good for a single Run, since nothing sets this state back. column_ stays
// within 1 to 80, while row_ can grow past 25 through wraps and line ends.
class Interpreter {
  public:
    explicit Interpreter(std::span<const std::uint8_t> picture) : picture_(picture) {
        // Cells are pairs of character and attribute, hence the step of 2; what the picture never
        // draws keeps these values.
        for (std::size_t i = 0; i < image_.size(); i += 2) {
            image_[i] = kBlankCharacter;
            image_[i + 1] = kBlankAttribute;
        }
    }

    // Each branch either moves position_ past what it handled or throws, so the loop comes to an
    // end.
    ScreenImage Run() {
        while (position_ < picture_.size()) {
            const std::uint8_t byte = picture_[position_];
            if (byte == key::kEscape) {
                Sequence();
            } else if (byte == key::kEnter) {
                if (position_ + 1 >= picture_.size() || picture_[position_ + 1] != key::kLineFeed) {
                    Refuse("carriage return (CR) without a line feed (LF) after it");
                }
                // Must run before line_ goes up, because LineEnd may record the number of the line
                // that this CR LF closes.
                LineEnd();
                position_ += 2;
                ++line_;
            } else if (byte == key::kLineFeed) {
                Refuse("line feed (LF) without a carriage return (CR) before it");
            } else if (byte == key::kSubstitute) {
                // Here SUB is accepted only as the last byte; a valid SAUCE trailer was cut off
                // beforehand together with its SUB.
                if (position_ + 1 != picture_.size()) {
                    Refuse(
                        "bytes after the end-of-file mark (SUB, 1Ah) that are no SAUCE "
                        "record");
                }
                ++position_;
            } else if (byte < kBlankCharacter || byte == key::kDelete) {
                Refuse("control byte " + Hex(byte) + "h is not allowed in screen art");
            } else {
                Draw(byte);
                ++position_;
            }
        }
        return image_;
    }

  private:
    // Never returns, and the callers depend on it: the code after a failed check goes on as if the
    // check had passed.
    [[noreturn]] void Refuse(std::string message) const {
        throw Refusal{line_, std::move(message)};
    }

    static std::string Hex(std::uint8_t byte) {
        constexpr std::string_view kDigits = "0123456789ABCDEF";
        return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
    }

    // Bright adds 8 to the foreground: after ESC[1;31m red is 4, so the colour is 12. The
    // background stays within 0 to 7.
    std::uint8_t CurrentAttribute() const {
        return Attribute(foreground_ + (bright_ ? 8 : 0), background_);
    }

    // The row is checked here rather than when the cursor moves, so a full last row or a final CR
    // LF does no harm until something more is drawn.
    void Draw(std::uint8_t ch) {
        if (row_ > kScreenRows) {
            std::string message = "text below row 25";
            if (extra_row_line_ != 0) {
                message += " (the row ended on line " + std::to_string(extra_row_line_) +
                           " filled all 80 columns and wrapped by itself, so its CR LF "
                           "started one more row; leave that CR LF out)";
            }
            Refuse(message);
        }
        const std::size_t at = CellOffset(column_, row_);
        image_[at] = ch;
        image_[at + 1] = CurrentAttribute();
        just_wrapped_ = false;
        // A character in column 80 of row 3 leaves the cursor at column 1 of row 4 with the flag
        // set, so that a CR LF coming next can be recognised as the one that adds a blank row.
        if (++column_ > kScreenColumns) {
            column_ = 1;
            ++row_;
            just_wrapped_ = true;
        }
    }

    void LineEnd() {
        // Only the first such line is kept, since it is where the later rows began to slip. Colour
        // sequences leave the flag alone, so ESC[0m between the wrap and the CR LF does not hide
        // the case.
        if (just_wrapped_ && extra_row_line_ == 0) extra_row_line_ = line_;
        just_wrapped_ = false;
        column_ = 1;
        ++row_;
    }

    // Reads ESC [ params final at position_ and acts on it.
    void Sequence() {
        // Kept so that a refusal can quote the sequence from its ESC on.
        const std::size_t start = position_;
        if (position_ + 1 >= picture_.size() || picture_[position_ + 1] != '[') {
            Refuse("ESC not followed by [ (only ESC [ sequences are allowed)");
        }
        position_ += 2;
        const Parameters parameters = ReadParameters(start);
        const std::uint8_t final_byte = picture_[position_];
        // Steps past the final byte first, so that the quoted text includes it.
        ++position_;
        Act(final_byte, parameters, Text(start, position_));
    }

    // The parameters of the sequence that began at `start`, read up to its final byte, which
    // is left at position_.
    Parameters ReadParameters(std::size_t start) {
        Parameters parameters;
        int value = kMissing;
        while (true) {
            if (position_ >= picture_.size()) Refuse("escape sequence cut off by the end");
            const std::uint8_t byte = picture_[position_];
            if (byte >= '0' && byte <= '9') {
                // "12" gives 1, then 12; the first digit replaces the missing mark by 0 before
                // adding.
                value =
                    std::min(kParameterCap, (value == kMissing ? 0 : value * 10) + (byte - '0'));
            } else if (byte == ';') {
                // An empty place is stored as missing, so ";5" yields -1 and 5 and the later
                // parameter keeps its position.
                parameters.push_back(value);
                value = kMissing;
            } else if (byte >= 0x40 && byte <= 0x7E) {
                break;
            } else {
                // Also catches private marks such as the ? in ESC[?7h, before the final byte is
                // reached.
                Refuse("escape sequence " + Text(start, position_ + 1) + " is not supported");
            }
            ++position_;
        }
        // "1;" yields 1 and -1, while a sequence with no parameters at all yields an empty list,
        // which Act and its helpers tell apart.
        if (value != kMissing || !parameters.empty()) parameters.push_back(value);
        return parameters;
    }

    // Does what the sequence ending in `final_byte` asks; `text` is the whole sequence, for a
    // refusal.
    void Act(std::uint8_t final_byte, const Parameters& parameters, const std::string& text) {
        switch (final_byte) {
            case 'm':
                SelectGraphicRendition(parameters);
                break;
            case 'A':
                Move(parameters, text, 0, -1);
                break;
            case 'B':
                Move(parameters, text, 0, 1);
                break;
            case 'C':
                Move(parameters, text, 1, 0);
                break;
            case 'D':
                Move(parameters, text, -1, 0);
                break;
            case 'H':
            case 'f':
                Position(parameters, text);
                break;
            case 's':
            case 'u':
                if (!parameters.empty()) Refuse(text + " takes no parameters");
                if (final_byte == 's') {
                    // Position only, without the colours. A row below the screen is saved as it
                    // is, and a restore without an earlier save goes to column 1 of row 1.
                    saved_column_ = column_;
                    saved_row_ = row_;
                } else {
                    column_ = saved_column_;
                    row_ = saved_row_;
                    just_wrapped_ = false;
                }
                break;
            default:
                Refuse("escape sequence " + text + " is not supported");
        }
    }

    // The sequence bytes from..to as text, with ESC spelt out.
    std::string Text(std::size_t from, std::size_t to) const {
        std::string text = "ESC";
        // Starts after the ESC byte, already written as a word; bytes that do not print appear as
        // hex, such as <07h>.
        for (std::size_t i = from + 1; i < to && i < picture_.size(); ++i) {
            const std::uint8_t byte = picture_[i];
            text += (byte >= kBlankCharacter && byte < key::kDelete)
                        ? std::string(1, static_cast<char>(byte))
                        : "<" + Hex(byte) + "h>";
        }
        return text;
    }

    void SelectGraphicRendition(const Parameters& parameters) {
        // ESC[m has an empty list, so the loop would do nothing and the reset has to happen here.
        if (parameters.empty()) Reset();
        // Applied from left to right: "0;1" ends bright, "1;0" does not.
        for (const int parameter : parameters) {
            if (parameter == kMissing || parameter == 0) {
                Reset();
            } else if (parameter == 1) {
                bright_ = true;
            } else if (parameter >= 30 && parameter <= 37) {
                // 31 picks index 1, which is 4, the PC's red. bright_ is separate, so it outlasts
                // a change of foreground.
                foreground_ = kAnsiToPcColour[parameter - 30];
            } else if (parameter >= 40 && parameter <= 47) {
                background_ = kAnsiToPcColour[parameter - 40];
            } else if (parameter == 5) {
                Refuse("blink (ESC[5m) sets bit 7 of the attribute, which no screen image may");
            } else {
                Refuse("colour code " + std::to_string(parameter) +
                       " is not supported (only 0, 1, 30-37 and 40-47)");
            }
        }
    }

    void Reset() {
        foreground_ = 7;
        background_ = 0;
        bright_ = false;
    }

    void Move(const Parameters& parameters, const std::string& text, int dx, int dy) {
        if (parameters.size() > 1) Refuse(text + " takes at most one parameter");
        // Missing is -1, so one test turns both it and 0 into 1.
        const int count = parameters.empty() || parameters[0] <= 0 ? 1 : parameters[0];
        // From column 78, ESC[5C reaches 83 and is held at 80; unlike drawing, moving never wraps.
        column_ = std::clamp(column_ + dx * count, 1, kScreenColumns);
        // Below the screen only after the wrap or line end past row 25; leave it there.
        if (row_ <= kScreenRows) row_ = std::clamp(row_ + dy * count, 1, kScreenRows);
        just_wrapped_ = false;
    }

    void Position(const Parameters& parameters, const std::string& text) {
        if (parameters.size() > 2) Refuse(text + " takes at most two parameters");
        // Row comes first: ESC[;10H means row 1, column 10. The result is at least 1, so only the
        // upper limits need checking below.
        const auto at = [&](std::size_t i) {
            return i < parameters.size() && parameters[i] > 0 ? parameters[i] : 1;
        };
        if (at(0) > kScreenRows || at(1) > kScreenColumns) {
            Refuse(text + " moves the cursor off the 80x25 screen");
        }
        row_ = at(0);
        column_ = at(1);
        just_wrapped_ = false;
    }

    // A view of the caller's bytes, which must outlive the interpreter.
    std::span<const std::uint8_t> picture_;
    ScreenImage image_{};
    std::size_t position_ = 0;
    int line_ = 1;
    int column_ = 1;
    int row_ = 1;
    int saved_column_ = 1;
    int saved_row_ = 1;
    int foreground_ = 7;
    int background_ = 0;
    bool bright_ = false;
    // True from a wrap until the next draw, line end, cursor move or restore.
    bool just_wrapped_ = false;
    int extra_row_line_ = 0;  // first CR LF right after a wrap, for the hint
};

}  // namespace

// The trailer is checked before any drawing, so its errors are reported ahead of those in the
// picture. On a refusal `image` keeps its initial value, never a half-drawn picture, because it is
// assigned only after Run returns.
AnsiConversion ConvertAnsiArt(std::span<const std::uint8_t> file) {
    AnsiConversion result;
    try {
        result.image = Interpreter(file.first(PictureEnd(file))).Run();
        result.ok = true;
    } catch (const Refusal& refusal) {
        result.error_line = refusal.line;
        result.error = refusal.message;
    }
    return result;
}

}  // namespace zarox
