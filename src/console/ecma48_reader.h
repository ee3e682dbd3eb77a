#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarox {

// Splits what a terminal sends into the ECMA-48 pieces it is made of: plain bytes, Esc with
// one byte, control sequences (CSI), SS3 sequences, and control strings (DCS, OSC, APC, PM,
// SOS). The key decoder and the start-up probe both read the terminal through it, so the two
// always agree on where a piece ends. Bytes are fed one at a time and may arrive in any split.
//
// The endings it knows, as the terminals send them: a sequence ends at its final byte
// (0x40-0x7E), and rxvt's Shift-modified numbered keys at the '$' after the number alone
// (Esc [ 3 $); a byte that has no place in a sequence breaks it off. A control string ends
// at ST, BEL, CAN or SUB, after kMaxStringBytes, or at an Esc that starts no ST: rxvt-unicode
// ends answers with a lone Esc, also right before the next answer's Esc.
class Ecma48Reader {
  public:
    // The most bytes a control string holds: one with no end in sight ends after them.
    static constexpr std::size_t kMaxStringBytes = 4096;
    // The parameter bytes kept of a sequence; a longer run shows as ParamsTooLong.
    static constexpr std::size_t kMaxParamBytes = 32;

    enum class Kind : std::uint8_t {
        kNone,         // the byte went into a piece that is not finished yet
        kByte,         // a byte outside any sequence (never Esc): `byte`
        kEscape,       // Esc and `byte`, which starts no sequence (Alt with a key)
        kLoneEscape,   // an Esc that another Esc followed
        kCsi,          // Esc [ parameters, intermediates, final `byte`
        kSs3,          // Esc O parameters, intermediates, final `byte`
        kStringStart,  // Esc and the introducer `byte` of a control string (P ] X ^ _)
        kString,       // a whole control string: introducer `byte`, Body()
        kBroken,       // a CSI or SS3 broken off by a byte that has no place in it
    };

    // What one byte finished. `size` is how many of the bytes fed so far the finished piece
    // holds. They end with this byte; or, when `again` is set, this byte is no part of the
    // piece and is to be fed again, and the piece ends before it and before the PendingSize()
    // bytes the next piece already holds (the Esc that ended a string and starts a sequence).
    // Pieces never overlap: the bytes of every piece, in order, are the bytes fed.
    struct Piece {
        Kind kind = Kind::kNone;
        std::uint8_t byte = 0;
        std::size_t size = 0;
        bool again = false;
    };

    Piece Feed(std::uint8_t byte);

    // Back to plain bytes, whatever was unfinished.
    void Reset();

    // No piece is unfinished.
    bool Idle() const { return state_ == State::kGround; }
    // An Esc waits for its next byte (one that ended a control string does not count).
    bool EscapePending() const { return state_ == State::kEscape; }
    // The bytes of the unfinished piece (0 when idle).
    std::size_t PendingSize() const { return Idle() ? 0 : size_; }

    // The current or just finished sequence's parameter bytes (the first kMaxParamBytes + 1),
    // whether any intermediate byte came, and the current or just finished string's body.
    std::string_view Params() const { return params_; }
    bool ParamsTooLong() const { return params_.size() > kMaxParamBytes; }
    bool HasIntermediate() const { return has_intermediate_; }
    std::string_view Body() const { return body_; }

    // ECMA-48's byte classes within a sequence.
    static bool IsParameterByte(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
    static bool IsIntermediateByte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
    static bool IsFinalByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

  private:
    enum class State : std::uint8_t { kGround, kEscape, kCsi, kSs3, kString, kStringEscape };

    Piece Ground(std::uint8_t byte);
    Piece Escape(std::uint8_t byte);
    Piece Sequence(std::uint8_t byte);
    Piece String(std::uint8_t byte);
    Piece StringEscape(std::uint8_t byte);
    Piece Finish(Kind kind, std::uint8_t byte, bool again = false);

    State state_ = State::kGround;
    // The bytes of the piece so far.
    std::size_t size_ = 0;
    std::string params_;
    bool has_intermediate_ = false;
    std::uint8_t introducer_ = 0;
    std::string body_;
};

}  // namespace zarox
