// zarox-web-poster: the browser page's poster, a screen image drawn by libansilove in its IBM
// PC 80x25 font with the VGA's ninth pixel column (the font the page's canvas is drawn in,
// tools/vga_atlas) and its sixteen colours, as a PNG of 720x400 pixels.
//
//   zarox-web-poster IMAGE.bin OUTPUT.png
//
// IMAGE.bin is a screen image of 4000 raw bytes, a character and an attribute a cell
// (zarox-ansi2img --image).

#include <sys/mman.h>

#include <ansilove.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kImageBytes = 4000;
constexpr int kColumns = 80;

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "zarox-web-poster: " << message << "\n";
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) Fail("usage: zarox-web-poster IMAGE.bin OUTPUT.png");
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> cells((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (cells.size() != kImageBytes) {
        Fail(std::string(argv[1]) + ": not a screen image of " + std::to_string(kImageBytes) +
             " bytes");
    }
    ansilove_ctx context;
    ansilove_options render;
    if (ansilove_init(&context, &render) != 0) Fail("libansilove did not start");
    context.buffer = cells.data();
    context.length = cells.size();
    render.font = ANSILOVE_FONT_CP437;
    render.bits = 9;
    render.columns = kColumns;
    // Bit 7 of an attribute is never set in the images; read as blink, as on the PC.
    render.icecolors = false;
    if (ansilove_binary(&context, &render) != 0) Fail(ansilove_error(&context));
    const bool saved = ansilove_savefile(&context, argv[2]) == 0;
    // The cell buffer is ours: libansilove would unmap it in its clean-up.
    context.buffer = static_cast<std::uint8_t*>(MAP_FAILED);
    ansilove_clean(&context);
    if (!saved) Fail(std::string(argv[2]) + ": cannot write");
    return 0;
}
