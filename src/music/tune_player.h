#pragma once

// The tune player: one HSC-Tracker module in memory, replayed on an emulated OPL2 chip from
// the audio output's tick. Public contract used by the program (start-up, music menu,
// closing credits, shutdown). Implementation: src/music/tune_player.cpp.

#include <cstdint>
#include <memory>
#include <string>

namespace zarox {

class AudioOutput;  // src/music/audio_output.h

class TunePlayer {
public:
    // `output` drives replay: it calls the player's render/tick from its own thread.
    explicit TunePlayer(AudioOutput& output);
    ~TunePlayer();
    TunePlayer(const TunePlayer&) = delete;
    TunePlayer& operator=(const TunePlayer&) = delete;

    // Reads the whole file into a new buffer, which becomes the loaded tune. False when the
    // file cannot be opened or is too large; then no tune is loaded. A file of 0 bytes gives
    // true and no tune. A read error after the file was opened throws ProgramExit (the fatal
    // file error). A malformed module loads but plays nothing.
    bool TuneLoad(const std::string& file_name);
    // With no tune loaded does nothing. Otherwise (re)starts the tune from its beginning with
    // no fade; installs the tick last.
    void TunePlay();
    // If replay runs: removes the tick first, then silences every voice. Else nothing.
    void TuneStop();
    // Frees the loaded tune. Expects replay stopped.
    void TuneRelease();
    // With replay running, starts the 63-tick fade-out; otherwise nothing.
    void TuneFade();

    bool Loaded() const;
    bool Running() const;
    // 0 (full volume) to 63 (silent).
    int FadeLevel() const;

    // The replay layer's identification, written after "- " on "/#": its name and the
    // versions of the libraries it runs on.
    static std::string Identification();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zarox
