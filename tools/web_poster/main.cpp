// zarox-web-poster: the browser page's poster, a screen image drawn by libansilove in its IBM
// PC 80x25 font with the VGA's ninth pixel column (the font the page's canvas is drawn in,
// tools/vga_atlas) and its sixteen colours, as a PNG of 720x400 pixels.
//
//   zarox-web-poster IMAGE.bin OUTPUT.png
//
// IMAGE.bin is a screen image of 4000 raw bytes, a character and an attribute a cell
// (zarox-ansi2img --image).

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ansilove_png.h"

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
    const zarox_tools::AnsilovePng drawn = zarox_tools::DrawScreenImage(cells, kColumns);
    if (drawn.png.empty()) Fail(drawn.error);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(drawn.png.data()),
              static_cast<std::streamsize>(drawn.png.size()));
    if (!out.flush()) Fail(std::string(argv[2]) + ": cannot write");
    return 0;
}
