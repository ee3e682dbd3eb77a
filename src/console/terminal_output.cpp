#include "console/terminal_output.h"

#include <algorithm>

#include "console/cp437.h"
#include "console/screen_image.h"
#include "console/terminal_sequences.h"

namespace zarox {
namespace {

// Moves over a gap of unchanged cells by writing them again only when that is cheaper than a
// cursor move; a move costs at least three bytes, so longer gaps never win.
constexpr int kMaxRewrittenGap = 4;

// DECSCUSR shapes: the PC's cursor blinks.
constexpr int kShapeBlinkingBlock = 1;
constexpr int kShapeBlinkingUnderline = 3;

constexpr std::uint8_t kFullBlock = 0xDB;

// The notice's colours: light grey, and the menu highlight's light cyan.
constexpr int kNoticeText = 7;
constexpr int kNoticeHighlight = 11;

bool IsBlank(std::uint8_t character) {
    return character == 0x00 || character == kBlankCharacter;
}

// A cell as it looks, as the glyph and the two colours it is drawn with: the glyph in bits
// 0-7, the foreground in 8-11, the background (0-15) in 12-15. Cells of one solid colour are
// a blank in that colour: blanks (0 and 32 are drawn alike), a full block (its foreground),
// and any glyph in its own background colour. Fonts draw a blank the same everywhere, where
// a full block may leave a seam and a terminal that enforces contrast would show the glyph.
// A blank's foreground does not show and is 0; bit 7 (blink) never shows either.
using Look = std::uint16_t;

// What no cell looks like: the front copy of cells whose look is not known.
constexpr Look kUnknownLook = 0xFFFF;

Look SolidLook(int colour) {
    return static_cast<Look>(kBlankCharacter | (colour << 12));
}

Look LookOf(std::uint8_t character, std::uint8_t attribute) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    if (character == kFullBlock) return SolidLook(foreground);
    if (IsBlank(character) || foreground == background) return SolidLook(background);
    return static_cast<Look>(character | (foreground << 8) | (background << 12));
}

std::uint8_t GlyphOf(Look look) {
    return static_cast<std::uint8_t>(look & 0xFF);
}
int ForegroundOf(Look look) {
    return (look >> 8) & 0x0F;
}
int BackgroundOf(Look look) {
    return (look >> 12) & 0x0F;
}

std::size_t CellIndex(int column, int row) {
    return static_cast<std::size_t>(row - 1) * kScreenColumns +
           static_cast<std::size_t>(column - 1);
}

int ShapeFor(const CursorState& cursor) {
    const int start = cursor.start_line & 0x1F;
    const int end = cursor.end_line & 0x1F;
    return (start <= end && end - start <= 3) ? kShapeBlinkingUnderline : kShapeBlinkingBlock;
}

// One line of the notice on the terminal, in its colour.
struct NoticeLine {
    std::string text;
    int colour;
};

// Each line of the notice wrapped at spaces to the terminal's width (a word longer than that
// is cut); where they do not all fit, the first ones give way to what to do.
std::vector<NoticeLine> WrapNotice(const std::vector<std::string>& notice, int columns, int rows) {
    std::vector<std::vector<NoticeLine>> groups;
    const std::size_t width = static_cast<std::size_t>(std::max(columns, 1));
    std::size_t line_count = 0;
    for (std::size_t i = 0; i < notice.size(); ++i) {
        const int colour = i == 1 ? kNoticeHighlight : kNoticeText;
        std::vector<NoticeLine>& group = groups.emplace_back();
        std::string_view rest = notice[i];
        while (!rest.empty()) {
            std::size_t cut = rest.size();
            if (cut > width) {
                cut = rest.substr(0, width + 1).rfind(' ');
                if (cut == std::string_view::npos || cut == 0) cut = width;
            }
            group.push_back({std::string(rest.substr(0, cut)), colour});
            rest.remove_prefix(cut);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        }
        line_count += group.size();
    }
    std::size_t first_group = 0;
    while (line_count > static_cast<std::size_t>(std::max(rows, 1)) &&
           first_group + 1 < groups.size()) {
        line_count -= groups[first_group++].size();
    }
    std::vector<NoticeLine> lines;
    for (std::size_t i = first_group; i < groups.size(); ++i) {
        lines.insert(lines.end(), groups[i].begin(), groups[i].end());
    }
    return lines;
}

}  // namespace

std::string TerminalOutput::EnterSequence() {
    std::string enter(vt::kAlternateScreenOn);
    enter += vt::kAutowrapOff;
    return enter;
}

std::string TerminalOutput::ResumeSequence() const {
    std::string enter = EnterSequence();
    if (keyboard_protocol_) enter += vt::kPushDisambiguatedKeys;
    if (utf8_switched_) enter += vt::kSelectUtf8;
    return enter;
}

std::string TerminalOutput::ReenterSequence() const {
    std::string enter(vt::kAutowrapOff);
    if (keyboard_protocol_) enter += vt::kSetDisambiguatedKeys;
    return enter;
}

std::string_view TerminalOutput::KeyboardProtocolPush() {
    return vt::kPushDisambiguatedKeys;
}

std::string TerminalOutput::LeaveSequence() const {
    std::string leave;
    if (keyboard_protocol_) leave += vt::kPopKeyboardFlags;
    leave += vt::kResetColours;
    if (ever_shaped_) leave += vt::kUsualCursorShape;
    leave += LeaveModes();
    leave += palette_restore_;
    if (utf8_switched_) leave += vt::kSelectDefaultCharset;
    return leave;
}

void TerminalOutput::UsePalette(std::string load, std::string restore) {
    palette_load_ = std::move(load);
    palette_restore_ = std::move(restore);
}

std::string TerminalOutput::SignalLeaveSequence() const {
    std::string leave;
    if (keyboard_protocol_) leave += vt::kPopKeyboardFlags;
    if (style_.cursor_shapes) leave += vt::kUsualCursorShape;
    leave += vt::kResetColours;
    leave += LeaveModes();
    leave += palette_restore_;
    if (utf8_switched_) leave += vt::kSelectDefaultCharset;
    return leave;
}

std::string TerminalOutput::LeaveModes() {
    std::string modes(vt::kCursorShown);
    modes += vt::kAutowrapOn;
    modes += vt::kAlternateScreenOff;
    return modes;
}

std::string TerminalOutput::ResizeRequest(int columns, int rows) {
    return vt::WindowSize(columns, rows);
}

std::vector<std::string> TerminalOutput::TooSmallNotice(int columns, int rows) {
    const auto count = [](int number, const char* one, const char* many) {
        return number == 1 ? std::string("one ") + one : std::to_string(number) + " " + many;
    };
    const int wider = kScreenColumns - columns;
    const int taller = kScreenRows - rows;
    std::string what_to_do = "Make the window ";
    if (wider > 0) what_to_do += count(wider, "column", "columns") + " wider";
    if (wider > 0 && taller > 0) what_to_do += " and ";
    if (taller > 0) what_to_do += count(taller, "row", "rows") + " taller";
    what_to_do += ".";
    return {"Zarox '98 needs 80x25; this window is " + std::to_string(columns) + "x" +
                std::to_string(rows) + ".",
            what_to_do, "Ctrl-C quits."};
}

void TerminalOutput::Invalidate() {
    front_valid_ = false;
    foreground_ = -1;
    background_ = -1;
    column_ = 0;
    row_ = 0;
    visibility_ = Visibility::kUnknown;
    shape_ = -1;
}

const std::string& TerminalOutput::RenderTooSmall(int columns, int rows) {
    Invalidate();
    out_.clear();
    // On black like the margins of a larger terminal, in the PC's colours: what to do in the
    // menu highlight's light cyan, the rest in light grey.
    ClearAll(/*whole_terminal=*/true);
    front_valid_ = false;
    out_ += vt::kCursorHidden;
    visibility_ = Visibility::kHidden;
    const std::vector<NoticeLine> lines = WrapNotice(TooSmallNotice(columns, rows), columns, rows);
    const int top = std::max(1, (rows - static_cast<int>(lines.size())) / 2 + 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int row = top + static_cast<int>(i);
        if (row > rows && rows > 0) break;
        const NoticeLine& line = lines[i];
        const int column = std::max(1, (columns - static_cast<int>(line.text.size())) / 2 + 1);
        out_ += vt::CursorPosition(column, row);
        if (line.colour != foreground_) {
            std::string params;
            AppendForegroundParams(params, style_.colour_mode, line.colour, foreground_);
            out_ += vt::SelectGraphicRendition(params);
            foreground_ = line.colour;
        }
        out_ += line.text;
    }
    return out_;
}

void TerminalOutput::ClearAll(bool whole_terminal) {
    // The colours are reset first so that nothing but the black background is left in the
    // pen; the erase then paints every cell of the terminal black.
    out_ += vt::kResetColours;
    foreground_ = -1;
    background_ = -1;
    std::string params;
    AppendBackgroundParams(params, style_.colour_mode, 0);
    out_ += vt::SelectGraphicRendition(params);
    background_ = 0;
    out_ += vt::kEraseScreen;
    front_valid_ = true;
    column_ = 0;
    row_ = 0;
    if (style_.background_erase) {
        front_.fill(SolidLook(0));
        return;
    }
    // The erase left the terminal's own background: every cell is drawn, the black ones too.
    front_.fill(kUnknownLook);
    PaintBlack(whole_terminal);
}

void TerminalOutput::PaintBlack(bool whole_terminal) {
    const auto blanks = [this](int column, int row, int count) {
        if (count <= 0) return;
        out_ += vt::CursorPosition(column, row);
        out_.append(static_cast<std::size_t>(count), ' ');
    };
    const int screen_right = origin_column_ + kScreenColumns;
    for (int row = 1; row <= terminal_rows_; ++row) {
        if (whole_terminal || row <= origin_row_ || row > origin_row_ + kScreenRows) {
            blanks(1, row, terminal_columns_);
        } else {
            blanks(1, row, origin_column_);
            blanks(screen_right + 1, row, terminal_columns_ - screen_right);
        }
    }
    column_ = 0;
    row_ = 0;
}

const std::string& TerminalOutput::Render(const ScreenImage& screen, const CursorState& cursor) {
    out_.clear();
    if (!cursor.Visible() && visibility_ != Visibility::kHidden) {
        out_ += vt::kCursorHidden;
        visibility_ = Visibility::kHidden;
    }
    const bool cleared = !front_valid_;
    if (cleared) ClearAll();
    const std::size_t before_cells = out_.size();
    int written = 0;
    int not_black = 0;
    DrawChanges(screen, written, not_black);
    // A change that turns more cells black than the new screen has cells of any other look
    // (a picture giving way to a cleared one) is drawn on an erased terminal instead: fewer
    // cells to send, and the erase also takes away what a font draws past a glyph's own cell
    // (a column of anti-aliasing that a neighbour drawn black later does not cover, in xterm).
    // Without background colour erase that saves nothing: every cell is written anyway.
    if (!cleared && not_black < written && style_.background_erase) {
        out_.resize(before_cells);
        ClearAll();
        DrawChanges(screen, written, not_black);
    }
    PlaceCursor(cursor);
    return out_;
}

void TerminalOutput::DrawChanges(const ScreenImage& screen, int& written, int& not_black) {
    written = 0;
    not_black = 0;
    const Look black = SolidLook(0);
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const std::size_t offset = CellOffset(column, row);
            const Look look = LookOf(screen[offset], screen[offset + 1]);
            if (look != black) ++not_black;
            std::uint16_t& shown = front_[CellIndex(column, row)];
            if (look == shown) continue;
            if (row != row_ || column != column_) MoveTo(column, row);
            WriteCell(look);
            shown = look;
            ++written;
        }
    }
}

bool TerminalOutput::GapRewritable(int from_column, int to_column, int row,
                                   std::size_t& cost) const {
    cost = 0;
    if (to_column - from_column > kMaxRewrittenGap) return false;
    for (int column = from_column; column < to_column; ++column) {
        // The gap's cells are unchanged: the terminal shows them as they are to look.
        const Look look = front_[CellIndex(column, row)];
        if (BackgroundOf(look) != background_) return false;
        if (!IsBlank(GlyphOf(look)) && ForegroundOf(look) != foreground_) return false;
        cost += style_.utf8 ? Cp437Utf8(GlyphOf(look)).size() : 1;
    }
    return true;
}

void TerminalOutput::SetTerminalSize(int columns, int rows) {
    const int origin_column = std::max(0, (columns - kScreenColumns) / 2);
    const int origin_row = std::max(0, (rows - kScreenRows) / 2);
    const bool margins_change = columns != terminal_columns_ || rows != terminal_rows_;
    terminal_columns_ = columns;
    terminal_rows_ = rows;
    // Without background colour erase the margins are painted, and a new size has new ones.
    if (margins_change && !style_.background_erase) Invalidate();
    if (origin_column == origin_column_ && origin_row == origin_row_) return;
    origin_column_ = origin_column;
    origin_row_ = origin_row;
    Invalidate();
}

void TerminalOutput::MoveTo(int column, int row) {
    std::string best = vt::CursorPosition(origin_column_ + column, origin_row_ + row);
    const auto consider = [&best](std::string candidate) {
        if (candidate.size() < best.size()) best = std::move(candidate);
    };
    // A carriage return goes to the terminal's first column, the screen's only without a margin.
    const bool at_left_edge = column == 1 && origin_column_ == 0;
    if (row_ == row) {
        if (at_left_edge) consider(std::string(vt::kCarriageReturn));
        consider(vt::CursorColumn(origin_column_ + column));
        if (column_ != 0 && column > column_) {
            const int count = column - column_;
            consider(count == 1 ? std::string(vt::kCursorForwardOne) : vt::CursorForward(count));
            std::size_t cost = 0;
            if (GapRewritable(column_, column, row, cost) && cost < best.size()) {
                for (int gap = column_; gap < column; ++gap)
                    WriteGlyph(GlyphOf(front_[CellIndex(gap, row)]));
                column_ = column;
                return;
            }
        } else if (column_ != 0 && column < column_) {
            const int count = column_ - column;
            consider(count == 1 ? std::string(vt::kBackspace) : vt::CursorBack(count));
        }
    } else if (row_ != 0 && row == row_ + 1) {
        // With output post-processing off, LF only moves down; it cannot scroll here, since
        // the terminal has at least the screen's rows and row_ is above the last of them.
        if (at_left_edge) consider(std::string(vt::kNewLine));
        if (column == column_) consider(std::string(vt::kLineFeed));
    }
    out_ += best;
    column_ = column;
    row_ = row;
}

void TerminalOutput::WriteGlyph(std::uint8_t character) {
    if (style_.utf8) {
        out_ += Cp437Utf8(character);
    } else {
        out_ += Cp437Ascii(character);
    }
}

void TerminalOutput::WriteCell(std::uint16_t look) {
    const std::uint8_t character = GlyphOf(look);
    const int foreground = ForegroundOf(look);
    const int background = BackgroundOf(look);
    std::string params;
    if (!IsBlank(character) && foreground != foreground_) {
        AppendForegroundParams(params, style_.colour_mode, foreground, foreground_);
        foreground_ = foreground;
    }
    if (background != background_) {
        AppendBackgroundParams(params, style_.colour_mode, background);
        background_ = background;
    }
    out_ += vt::SelectGraphicRendition(params);
    WriteGlyph(character);
    // Without autowrap the cursor stays in the last column of the terminal after it is
    // written, which is column 80 or 81 depending on its width.
    column_ = (column_ == 0 || column_ >= kScreenColumns) ? 0 : column_ + 1;
}

void TerminalOutput::PlaceCursor(const CursorState& cursor) {
    if (!cursor.Visible()) return;  // hidden before the cells were drawn
    const int column = std::clamp(cursor.column, 1, kScreenColumns);
    const int row = std::clamp(cursor.row, 1, kScreenRows);
    if (row != row_ || column != column_) MoveTo(column, row);
    if (style_.cursor_shapes) {
        const int shape = ShapeFor(cursor);
        if (shape != shape_) {
            out_ += vt::CursorShape(shape);
            shape_ = shape;
            ever_shaped_ = true;
        }
    }
    if (visibility_ != Visibility::kShown) {
        out_ += vt::kCursorShown;
        visibility_ = Visibility::kShown;
    }
}

}  // namespace zarox
