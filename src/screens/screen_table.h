#pragma once

#include <cstdint>

#include "console/screen_image.h"

namespace zarox {

// The full-screen images, generated at build time from src/screens/art/*.ans. This is the one
// list of the screens: each id names its art file (ScrAppPersonal is art/app_personal.ans),
// the build reads the ids from here in this order (src/screens/screens.cmake), and the
// generated table does not compile unless each image stands at its id's value. A new screen
// is a line here, with the next value, and its .ans file.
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
inline constexpr int kScreenCount = 11;  // the ids above

// The image with that id; constant for the whole run.
const ScreenImage& Image(ScreenId id);

}  // namespace zarox
