// zarox-preview: renders a screen to PNG in the VGA font, through libansilove.
//
//   zarox-preview [--ansilove] [--dos] [--scale N] INPUT OUTPUT.png
//
// INPUT is an .ans art file, read by the same interpreter that builds the image table (so
// the picture is exactly the image the program shows), or a screen image of 4000 raw bytes
// (zarox-ansi2img --image, or a screen saved by a test). --ansilove reads an .ans file with
// libansilove's own ANSI reader instead, as the art viewers show it: the two renderings
// of a well-formed art file are the same picture. --dos stretches to the 4:3 shape of a
// VGA monitor; --scale 2..8 enlarges.

#include <sys/mman.h>

#include <ansilove.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "screens/ansi_converter.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "zarox-preview: " << message << "\n";
    std::exit(1);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(path + ": cannot read: " + std::strerror(errno));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Options {
    bool ansilove_reader = false;
    bool dos_aspect = false;
    int scale = 0;
    std::string input;
    std::string output;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--ansilove") {
            options.ansilove_reader = true;
        } else if (argument == "--dos") {
            options.dos_aspect = true;
        } else if (argument == "--scale" && i + 1 < argc) {
            options.scale = std::atoi(argv[++i]);
            if (options.scale < 2 || options.scale > 8) Fail("--scale takes 2 to 8");
        } else {
            files.push_back(argument);
        }
    }
    if (files.size() != 2) {
        Fail("usage: zarox-preview [--ansilove] [--dos] [--scale N] INPUT OUTPUT.png");
    }
    options.input = files[0];
    options.output = files[1];
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    std::vector<std::uint8_t> bytes = ReadFile(options.input);
    const bool is_art = std::filesystem::path(options.input).extension() == ".ans";

    if (!options.ansilove_reader) {
        if (is_art) {
            const zarox::AnsiConversion conversion = zarox::ConvertAnsiArt(bytes);
            if (!conversion.ok) {
                std::cerr << options.input << ":" << conversion.error_line
                          << ": error: " << conversion.error << "\n";
                return 1;
            }
            bytes.assign(conversion.image.begin(), conversion.image.end());
        } else if (bytes.size() != zarox::kScreenBytes) {
            Fail(options.input + ": neither an .ans file nor a screen image of 4000 bytes");
        }
    } else if (!is_art) {
        Fail("--ansilove reads .ans files only");
    }

    ansilove_ctx context;
    ansilove_options render;
    if (ansilove_init(&context, &render) != 0) Fail("libansilove did not start");
    // libansilove reads from memory that it would unmap in ansilove_clean; the buffer is
    // ours, so it is handed back before the clean-up.
    context.buffer = bytes.data();
    context.length = bytes.size();
    render.font = ANSILOVE_FONT_CP437;
    render.bits = 9;  // the ninth pixel column of the VGA text mode
    render.columns = zarox::kScreenColumns;
    render.icecolors = false;
    render.dos = options.dos_aspect;
    render.scale_factor = static_cast<std::uint8_t>(options.scale);

    const int rendered = options.ansilove_reader ? ansilove_ansi(&context, &render)
                                                 : ansilove_binary(&context, &render);
    const bool saved = rendered == 0 && ansilove_savefile(&context, options.output.c_str()) == 0;
    const std::string error = saved ? "" : ansilove_error(&context);
    context.buffer = static_cast<std::uint8_t*>(MAP_FAILED);
    ansilove_clean(&context);
    if (!saved) Fail(options.output + ": " + error);
    return 0;
}
