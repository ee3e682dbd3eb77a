#pragma once

// The tune player: one HSC-Tracker module in memory, replayed on an emulated OPL2 chip from
// the audio output's tick. Public contract used by the program (start-up, music menu,
// closing credits, shutdown). Implementation: src/music/tune_player.cpp, and for both the
// file and the identification src/music/tune_player_shared.cpp; in the browser's program,
// src/music/browser_tune_player.cpp, which hands every call on to the page's audio engine, an
// instance of its own of tune_player.cpp.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>

namespace zarox {

class AudioOutput;  // src/music/audio_output.h

// Places reported in "Runtime error NNN at SSSS:OOOO." when a tune file fails after it was
// opened (segment in the high 16 bits; the application file uses segment 02A7).
//   0331:0089  read: measuring or reading the file
//   0331:00D2  close
inline constexpr std::uint32_t kPlaceTuneRead = 0x0331'0089;
inline constexpr std::uint32_t kPlaceTuneClose = 0x0331'00D2;

// The loaded size is a 16-bit count; a longer file is not loaded at all.
inline constexpr std::size_t kMaxTuneBytes = 65535;

class TunePlayer {
  public:
    // `output` drives replay: it calls the player's render/tick from its own thread. It must
    // outlive the player; the chip runs at its rate.
    explicit TunePlayer(AudioOutput& output);
    // Stops replay.
    ~TunePlayer();
    TunePlayer(const TunePlayer&) = delete;
    TunePlayer& operator=(const TunePlayer&) = delete;

    // Reads the whole file into a new buffer, which becomes the loaded tune. False when the
    // file cannot be opened (missing, not a regular file), is longer than kMaxTuneBytes or no
    // memory can be had for it; then no tune is loaded. A file of 0 bytes gives true and no
    // tune. A read or close error after the file was opened throws ProgramExit (the fatal
    // file error, places kPlaceTuneRead and kPlaceTuneClose) with no tune loaded. A malformed
    // module loads but plays nothing. A tune still loaded is stopped and released first.
    bool TuneLoad(const std::string& file_name);
    // The same for a tune already in memory: `bytes` become the loaded tune (copied), or
    // false when they are longer than kMaxTuneBytes or no memory can be had for them.
    bool TuneLoad(std::span<const std::uint8_t> bytes);
    // With no tune loaded does nothing. Otherwise stops replay if it runs, hands the tune to
    // the HSC player and starts it from its beginning with no fade, installing the tick last.
    // A module that the player refuses or that is malformed leaves replay stopped: silence.
    void TunePlay();
    // If replay runs: removes the tick first, then silences every voice. Else nothing.
    void TuneStop();
    // Frees the loaded tune. Expects replay stopped (stops it first if not).
    void TuneRelease();
    // With replay running, starts the 63-tick fade-out; otherwise nothing.
    void TuneFade();

    // A tune of at least one byte is loaded.
    bool Loaded() const;
    // Replay runs: from a TunePlay that started a tune to the next TuneStop.
    bool Running() const;
    // 0 (full volume) to 63 (silent), rising one step a tick once TuneFade was called.
    int FadeLevel() const;

    // The replay layer's identification, written after "- " on "/#": its name and the
    // versions of the libraries it runs on.
    static std::string Identification();

  private:
    // The buffer TuneLoad(bytes) keeps in `tune`: a copy of `bytes`, or none when they are
    // empty. False, with `tune` untouched, when they are longer than kMaxTuneBytes or no memory
    // can be had for them.
    static bool CopyTune(std::span<const std::uint8_t> bytes,
                         std::unique_ptr<std::uint8_t[]>& tune);

    struct State;
    std::unique_ptr<State> state_;
};

// Here, for every build's player: the page's audio engine has tune_player.cpp without the
// file reading of tune_player_shared.cpp.
inline bool TunePlayer::CopyTune(std::span<const std::uint8_t> bytes,
                                 std::unique_ptr<std::uint8_t[]>& tune) {
    if (bytes.size() > kMaxTuneBytes) return false;
    if (bytes.empty()) return true;
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[bytes.size()]);
    if (!copy) return false;
    std::copy(bytes.begin(), bytes.end(), copy.get());
    tune = std::move(copy);
    return true;
}

}  // namespace zarox
