/*
 * Feeds a program's terminal output to libvterm and lets tests read back what a user would see.
 * Bytes go in through Write, during which libvterm's callbacks record cursor and screen properties
 * and collect the terminal's replies; the cell and cursor readers then query the emulator
 * directly. Columns and rows count from 1 here and from 0 in libvterm. Two free helpers reduce a
 * character and attribute to their visible look and make control bytes printable.
 */
#include "vterm_screen.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "console/cp437.h"

namespace zarox::testing {
namespace {

VTermColor MakeColour(Rgb rgb) {
    VTermColor colour;
    vterm_color_rgb(&colour, rgb.red, rgb.green, rgb.blue);
    return colour;
}

}  // namespace

// Registers this object's address with libvterm, so the object must stay in place while vterm_
// lives.
VtermScreen::VtermScreen(int columns, int rows, bool utf8) : columns_(columns), rows_(rows) {
    vterm_ = vterm_new(rows, columns);
    if (vterm_ == nullptr) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vterm_, utf8 ? 1 : 0);
    vterm_output_set_callback(vterm_, &VtermScreen::OnOutput, this);
    screen_ = vterm_obtain_screen(vterm_);
    // Static because libvterm keeps the pointer to the table and doesn't copy it.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks table{};
        table.settermprop = &VtermScreen::OnTermProp;
        return table;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Without this libvterm refuses a program's switch to the alternate screen.
    vterm_screen_enable_altscreen(screen_, 1);
    VTermState* state = vterm_obtain_state(vterm_);
    const VTermColor foreground = MakeColour(kThemeForeground);
    const VTermColor background = MakeColour(kThemeBackground);
    vterm_state_set_default_colors(state, &foreground, &background);
    // Comes last so that the cleared cells take the theme colours and the initial cursor
    // properties reach OnTermProp.
    vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() {
    // Also frees the screen and state, which belong to the VTerm.
    vterm_free(vterm_);
}

// A sequence cut off at the end of one call is continued by the next.
void VtermScreen::Write(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

std::string VtermScreen::TakeReplies() {
    return std::exchange(replies_, {});
}

// Cell checks its bounds against these fields, so they must change together with libvterm's size.
void VtermScreen::Resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vterm_, rows, columns);
}

int VtermScreen::OnTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtermScreen*>(user);
    switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            self->cursor_visible_ = value->boolean != 0;
            break;
        case VTERM_PROP_CURSORSHAPE:
            self->cursor_shape_ = value->number;
            break;
        case VTERM_PROP_CURSORBLINK:
            self->cursor_blink_ = value->boolean != 0;
            break;
        case VTERM_PROP_ALTSCREEN:
            self->alt_screen_ = value->boolean != 0;
            break;
        default:
            break;
    }
    // Nonzero accepts the change; with 0 libvterm would drop it.
    return 1;
}

void VtermScreen::OnOutput(const char* bytes, std::size_t length, void* user) {
    static_cast<VtermScreen*>(user)->replies_.append(bytes, length);
}

// Throws for a position off the screen; column 80, row 25 becomes VTermPos{24, 79}.
VTermScreenCell VtermScreen::Cell(int column, int row) const {
    VTermScreenCell cell{};
    if (column < 1 || column > columns_ || row < 1 || row > rows_) {
        throw std::out_of_range("cell outside the terminal");
    }
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

// Defaults are answered first with the theme colours; palette colours are converted in place,
// hence the parameter by value.
Rgb VtermScreen::ToRgb(VTermColor colour) const {
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour)) return kThemeForeground;
    if (VTERM_COLOR_IS_DEFAULT_BG(&colour)) return kThemeBackground;
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

char32_t VtermScreen::CellChar(int column, int row) const {
    const VTermScreenCell cell = Cell(column, row);
    // A cell never written holds 0 and reads as a space.
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

std::string VtermScreen::CellText(int column, int row) const {
    char bytes[4];
    return {bytes, EncodeUtf8(CellChar(column, row), bytes)};
}

// libvterm leaves the colours of a reversed cell unswapped and only sets a flag, so the swap
// happens here.
Rgb VtermScreen::CellForeground(int column, int row) const {
    const VTermScreenCell cell = Cell(column, row);
    return ToRgb(cell.attrs.reverse ? cell.bg : cell.fg);
}

Rgb VtermScreen::CellBackground(int column, int row) const {
    const VTermScreenCell cell = Cell(column, row);
    return ToRgb(cell.attrs.reverse ? cell.fg : cell.bg);
}

// Gives the palette index as set, ignoring reverse, or -1 for a default or direct RGB colour.
int VtermScreen::CellForegroundIndex(int column, int row) const {
    const VTermScreenCell cell = Cell(column, row);
    if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.fg)) return -1;
    return cell.fg.indexed.idx;
}

int VtermScreen::CellBackgroundIndex(int column, int row) const {
    const VTermScreenCell cell = Cell(column, row);
    if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) || !VTERM_COLOR_IS_INDEXED(&cell.bg)) return -1;
    return cell.bg.indexed.idx;
}

bool VtermScreen::CellBold(int column, int row) const {
    return Cell(column, row).attrs.bold;
}

std::string VtermScreen::Row(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) text += CellText(column, row);
    return text;
}

int VtermScreen::CursorColumn() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.col + 1;
}

int VtermScreen::CursorRow() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row + 1;
}

// Cells that look alike give equal results: a full block becomes a space on its foreground colour,
// and invisible text loses its foreground (-1). Attribute 0x1F gives foreground 15 on background
// 1, but with 0xDB a blank on 15. Bit 7 is ignored.
CellLook LookOfCell(std::uint8_t character, std::uint8_t attribute) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    if (character == 0xDB) return {0x20, -1, foreground};
    if (character == 0x00 || character == 0x20 || foreground == background) {
        return {0x20, -1, background};
    }
    return {character, foreground, background};
}

std::string Escaped(std::string_view bytes) {
    std::string text;
    // Unsigned, so that bytes from 0x80 up don't turn negative and count as controls.
    for (unsigned char c : bytes) {
        if (c == 0x1B) {
            text += "\\e";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

}  // namespace zarox::testing
