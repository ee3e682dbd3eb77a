#include "console/ecma48_reader.h"

#include <algorithm>

namespace zarox {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;

bool IsStringIntroducer(std::uint8_t byte) {
    return byte == 'P' || byte == ']' || byte == 'X' || byte == '^' || byte == '_';
}

bool StartsSequence(std::uint8_t byte) {
    return byte == '[' || byte == 'O' || IsStringIntroducer(byte);
}

}  // namespace

Ecma48Reader::Piece Ecma48Reader::Feed(std::uint8_t byte) {
    switch (state_) {
        case State::kGround:
            return Ground(byte);
        case State::kEscape:
            return Escape(byte);
        case State::kCsi:
        case State::kSs3:
            return Sequence(byte);
        case State::kString:
            return String(byte);
        case State::kStringEscape:
            return StringEscape(byte);
    }
    return {};
}

void Ecma48Reader::Reset() {
    state_ = State::kGround;
    size_ = 0;
}

Ecma48Reader::Piece Ecma48Reader::Finish(Kind kind, std::uint8_t byte, bool again) {
    const Piece piece{kind, byte, size_, again};
    state_ = State::kGround;
    size_ = 0;
    return piece;
}

Ecma48Reader::Piece Ecma48Reader::Ground(std::uint8_t byte) {
    size_ = 1;
    if (byte != kEsc) return Finish(Kind::kByte, byte);
    state_ = State::kEscape;
    return {};
}

Ecma48Reader::Piece Ecma48Reader::Escape(std::uint8_t byte) {
    // A second Esc leaves the first alone and starts anew.
    if (byte == kEsc) return Finish(Kind::kLoneEscape, kEsc, true);
    ++size_;
    if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? State::kCsi : State::kSs3;
        params_.clear();
        has_intermediate_ = false;
        return {};
    }
    if (IsStringIntroducer(byte)) {
        state_ = State::kString;
        introducer_ = byte;
        body_.clear();
        return {Kind::kStringStart, byte, 0, false};
    }
    return Finish(Kind::kEscape, byte);
}

Ecma48Reader::Piece Ecma48Reader::Sequence(std::uint8_t byte) {
    if (IsParameterByte(byte)) {
        ++size_;
        if (!ParamsTooLong()) params_ += static_cast<char>(byte);
        return {};
    }
    // rxvt ends Shift-modified numbered keys with '$' after the number alone (Esc [ 3 $), a
    // byte that is an intermediate elsewhere (the mode report Esc [ ? 2026 ; 2 $ y); nothing a
    // terminal sends goes on after it.
    const bool number_alone =
        !params_.empty() &&
        std::all_of(params_.begin(), params_.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (byte == '$' && state_ == State::kCsi && !has_intermediate_ && number_alone) {
        ++size_;
        return Finish(Kind::kCsi, byte);
    }
    if (IsIntermediateByte(byte)) {
        ++size_;
        has_intermediate_ = true;
        return {};
    }
    if (IsFinalByte(byte)) {
        ++size_;
        return Finish(state_ == State::kCsi ? Kind::kCsi : Kind::kSs3, byte);
    }
    // CAN and SUB only cancel the sequence; any other byte is input of its own.
    if (byte == kCan || byte == kSub) {
        ++size_;
        return Finish(Kind::kBroken, byte);
    }
    return Finish(Kind::kBroken, byte, true);
}

Ecma48Reader::Piece Ecma48Reader::String(std::uint8_t byte) {
    if (byte == kBel || byte == kCan || byte == kSub) {
        ++size_;
        return Finish(Kind::kString, introducer_);
    }
    if (byte == kEsc) {
        ++size_;
        state_ = State::kStringEscape;
        return {};
    }
    // A string this long answers nothing (a stray Esc ] before typing, say): it ends here.
    if (body_.size() == kMaxStringBytes) return Finish(Kind::kString, introducer_, true);
    ++size_;
    body_ += static_cast<char>(byte);
    return {};
}

Ecma48Reader::Piece Ecma48Reader::StringEscape(std::uint8_t byte) {
    if (byte == '\\') {  // ST
        ++size_;
        return Finish(Kind::kString, introducer_);
    }
    // Before the start of a sequence the Esc is that sequence's; else it was the string's
    // end alone, and the byte after it is input of its own.
    if (StartsSequence(byte)) {
        const Piece piece{Kind::kString, introducer_, size_ - 1, true};
        state_ = State::kEscape;
        size_ = 1;
        return piece;
    }
    return Finish(Kind::kString, introducer_, true);
}

}  // namespace zarox
