#pragma once

#include <array>
#include <string>

namespace zarox {

// One membership application. Program-wide, starts zeroed and is never cleared; every
// string holds code page 437 bytes filled by the line input (at most 126 characters).
struct ApplicationAnswers {
    std::array<std::string, 8> Artist{};
    std::array<std::string, 6> Coder{};
    std::array<std::string, 6> Distro{};
    std::array<std::string, 6> Personal{};
    char ArtistAnswer = 0;
    char CoderAnswer = 0;
    char DistroAnswer = 0;
    std::array<std::string, 5> AssetLines{};
    bool QuestionAnswered = false;
};

}  // namespace zarox
