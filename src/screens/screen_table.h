#pragma once

#include <cstdint>

#include "console/screen_image.h"

namespace zarox {

// The eleven full-screen images, generated at build time from src/screens/art/*.ans.
enum class ScreenId : std::uint8_t {
    ScrMainMenu = 0,
    ScrRoster = 1,
    ScrAppAsset = 2,
    ScrAppPersonal = 3,
    ScrAppDone = 4,
    ScrAppDistro = 5,
    ScrAppCoder = 6,
    ScrAppIntro = 7,
    ScrAppArtist = 8,
    ScrAbout = 9,
    ScrMusic = 10,
};
inline constexpr int kScreenCount = 11;

// The image with that id; constant for the whole run.
const ScreenImage& Image(ScreenId id);

}  // namespace zarox
