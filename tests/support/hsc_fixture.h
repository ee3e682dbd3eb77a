#pragma once

// Small HSC-Tracker modules built by hand for the music tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "music/hsc_format.h"

namespace zarox::testing {

// One instrument record, bytes in file order (see hsc_format.h).
using Instrument = std::array<std::uint8_t, hsc::kInstrumentBytes>;

// A held organ-like tone: both operators sustain at full level while the key is down and die
// at the fastest release when it goes up. `additive` makes both operators heard.
inline Instrument HeldTone(bool additive = false) {
    return {0x21, 0x21, 0x00,
            0x10, 0xF0, 0xF0,
            0x0F, 0x0F, static_cast<std::uint8_t>(additive ? 0x01 : 0x00),
            0x00, 0x00, 0x00};
}

class HscFixture {
  public:
    // A module of `patterns` empty patterns, played once each in order, every instrument
    // silent (full attenuation) unless set.
    explicit HscFixture(std::size_t patterns) : bytes_(hsc::ModuleBytes(patterns), 0) {
        Instrument silent{};
        silent[static_cast<std::size_t>(hsc::InstrumentByte::kCarrierLevel)] = 0x3F;
        silent[static_cast<std::size_t>(hsc::InstrumentByte::kModulatorLevel)] = 0x3F;
        for (std::size_t i = 0; i < hsc::kInstrumentCount; ++i) SetInstrument(i, silent);
        std::vector<std::uint8_t> order;
        for (std::size_t i = 0; i < patterns; ++i) order.push_back(static_cast<std::uint8_t>(i));
        SetOrder(order);
    }

    HscFixture& SetInstrument(std::size_t number, const Instrument& record) {
        for (std::size_t i = 0; i < record.size(); ++i) {
            bytes_[number * hsc::kInstrumentBytes + i] = record[i];
        }
        return *this;
    }
    // The order list: these entries, the rest 0xFF.
    HscFixture& SetOrder(const std::vector<std::uint8_t>& entries) {
        for (std::size_t i = 0; i < hsc::kOrderLength; ++i) {
            bytes_[hsc::kOrderOffset + i] = i < entries.size() ? entries[i] : hsc::kOrderEnd;
        }
        return *this;
    }
    HscFixture& SetCell(std::size_t pattern, std::size_t row, std::size_t channel,
                        std::uint8_t note, std::uint8_t effect = 0) {
        const std::size_t at = hsc::CellOffset(pattern, row, channel);
        bytes_[at] = note;
        bytes_[at + 1] = effect;
        return *this;
    }

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

    void WriteTo(const std::string& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes_.data()),
                  static_cast<std::streamsize>(bytes_.size()));
    }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Note numbers: octave 0-7, semitone 0-11 (C to B).
constexpr std::uint8_t Note(int octave, int semitone) {
    return static_cast<std::uint8_t>(octave * 12 + semitone + 1);
}

// One pattern; channel 0 holds instrument 0 (a held tone) from row 0 for as long as the
// pattern plays: a steady sound for fade and silence tests.
inline HscFixture SteadyTone() {
    HscFixture module(1);
    module.SetInstrument(0, HeldTone());
    module.SetCell(0, 0, 0, Note(4, 0));
    return module;
}

}  // namespace zarox::testing
