// A screen image drawn by libansilove in its IBM PC 80x25 font with the VGA's ninth pixel
// column and its sixteen colours, as PNG bytes: the poster (tools/web_poster) and the glyph
// atlas (tools/vga_atlas) are drawn this one way.
#pragma once

#include <sys/mman.h>

#include <ansilove.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zarox_tools {

struct AnsilovePng {
    std::vector<std::uint8_t> png;  // empty when libansilove failed
    std::string error;
};

// `cells` holds a character and an attribute a cell, `columns` cells a row. Bit 7 of an
// attribute is read as blink, as on the PC.
inline AnsilovePng DrawScreenImage(std::vector<std::uint8_t>& cells, int columns) {
    ansilove_ctx context;
    ansilove_options render;
    if (ansilove_init(&context, &render) != 0) return {{}, "libansilove did not start"};
    context.buffer = cells.data();
    context.length = cells.size();
    render.font = ANSILOVE_FONT_CP437;
    render.bits = 9;
    render.columns = static_cast<std::int16_t>(columns);
    render.icecolors = false;
    AnsilovePng result;
    if (ansilove_binary(&context, &render) != 0) {
        result.error = ansilove_error(&context);
    } else {
        result.png.assign(context.png.buffer, context.png.buffer + context.png.length);
    }
    // The cell buffer is the caller's: libansilove would unmap it in its clean-up.
    context.buffer = static_cast<std::uint8_t*>(MAP_FAILED);
    ansilove_clean(&context);
    return result;
}

}  // namespace zarox_tools
