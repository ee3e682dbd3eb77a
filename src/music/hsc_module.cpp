#include "music/hsc_module.h"

#include <adplug/hsc.h>
#include <libbinio/binstr.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "music/hsc_format.h"

namespace zarox {
namespace {

// libbinio's memory stream reads the byte just past its end before it notices the end; the
// player reads a whole 50-pattern module from every file, so short files would be overrun.
class BoundedStream final : public binisstream {
  public:
    BoundedStream(std::uint8_t* bytes, unsigned long size)
        : binsbase(bytes, size), binisstream(bytes, size) {}

  protected:
    Byte getByte() override {
        if (spos - data >= length) {
            err |= Eof;
            return 0;
        }
        return *spos++;
    }
};

// Serves the one module buffer under whatever name the player asks for.
class MemoryProvider final : public CFileProvider {
  public:
    explicit MemoryProvider(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    binistream* open(std::string) const override {
        // The stream only reads; libbinio's constructor just wants a mutable pointer.
        auto* stream = new BoundedStream(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
        stream->setFlag(binio::BigEndian, false);
        stream->setFlag(binio::FloatIEEE);
        return stream;
    }
    void close(binistream* stream) const override { delete stream; }

  private:
    std::span<const std::uint8_t> bytes_;
};

// The player checks the extension of the name it is given.
constexpr const char* kModuleName = "tune.hsc";

bool IsPattern(std::uint8_t entry) {
    return entry < hsc::kMaxPatterns;
}
bool IsJump(std::uint8_t entry) {
    return entry >= hsc::kOrderJump && entry <= hsc::kOrderLastJump;
}

}  // namespace

// The player's tables are protected members; this subclass reads them to check a module and
// clears the channel state that the player's own rewind leaves from the previous tune.
class HscModule::Player final : public ChscPlayer {
  public:
    using ChscPlayer::ChscPlayer;

    void ClearChannelState() {
        for (hscchan& state : channel) {
            state.slide = 0;
            state.freq = 0;
        }
        std::memset(adl_freq, 0, sizeof adl_freq);
    }

    // The pattern that the row at `position` plays, as update() resolves the order list.
    int PatternAt(unsigned position) const {
        if (position >= sizeof song) return -1;
        std::uint8_t entry = song[position];
        if (entry > hsc::kOrderLastJump) {
            entry = song[0];
        } else if (IsJump(entry)) {
            entry = song[entry & hsc::kOrderPositionMask];
        }
        return IsPattern(entry) ? entry : -1;
    }

    bool Accepts() const {
        // The loader has already turned entries that name missing patterns into the end.
        if (!IsPattern(song[0])) return false;
        std::array<bool, hsc::kMaxPatterns> named{};
        for (unsigned position = 0; position < hsc::kMaxPatterns; ++position) {
            const int pattern = PatternAt(position);
            if (pattern < 0) return false;
            named[static_cast<std::size_t>(pattern)] = true;
        }
        for (std::size_t pattern = 0; pattern < hsc::kMaxPatterns; ++pattern) {
            if (!named[pattern]) continue;
            for (const hscnote& cell : patterns[pattern]) {
                if ((cell.note & hsc::kNoteInstrument) && cell.effect >= hsc::kInstrumentCount) {
                    return false;
                }
            }
        }
        return true;
    }

    bool NextTickInBounds() const {
        if (del != 1) return true;  // a tick between rows reads nothing
        const int pattern = PatternAt(songpos);
        if (pattern < 0 || pattpos >= hsc::kRows) return false;
        for (std::size_t ch = 0; ch < hsc::kChannels; ++ch) {
            const hscnote& cell = patterns[pattern][pattpos * hsc::kChannels + ch];
            const unsigned instrument =
                (cell.note & hsc::kNoteInstrument) ? cell.effect : channel[ch].inst;
            if (instrument >= hsc::kInstrumentCount) return false;
        }
        return true;
    }
};

HscModule::HscModule(Copl& chip) : player_(std::make_unique<Player>(&chip)) {}

HscModule::~HscModule() = default;

bool HscModule::Load(std::span<const std::uint8_t> bytes) {
    loaded_ = false;
    if (bytes.size() < hsc::kMinModuleBytes || bytes.size() > hsc::kMaxModuleBytes) return false;
    const MemoryProvider provider(bytes);
    if (!player_->load(kModuleName, provider)) return false;
    player_->ClearChannelState();
    loaded_ = player_->Accepts();
    return loaded_;
}

bool HscModule::Tick() {
    if (!loaded_ || !player_->NextTickInBounds()) return false;
    player_->update();
    return true;
}

bool HscModule::NextTickInBounds() const {
    return loaded_ && player_->NextTickInBounds();
}

}  // namespace zarox
