#include "console/cp437.h"

#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <utility>

namespace zarox {
namespace {

static_assert(kCp437ToAscii.size() == 256);

constexpr std::size_t EncodeUtf8Constexpr(char32_t character, char* out) {
    const auto byte = [](char32_t value) { return static_cast<char>(value & 0xFF); };
    if (character < 0x80) {
        out[0] = byte(character);
        return 1;
    }
    if (character < 0x800) {
        out[0] = byte(0xC0 | (character >> 6));
        out[1] = byte(0x80 | (character & 0x3F));
        return 2;
    }
    if (character >= 0xD800 && character <= 0xDFFF) return 0;
    if (character < 0x10000) {
        out[0] = byte(0xE0 | (character >> 12));
        out[1] = byte(0x80 | ((character >> 6) & 0x3F));
        out[2] = byte(0x80 | (character & 0x3F));
        return 3;
    }
    if (character > 0x10FFFF) return 0;
    out[0] = byte(0xF0 | (character >> 18));
    out[1] = byte(0x80 | ((character >> 12) & 0x3F));
    out[2] = byte(0x80 | ((character >> 6) & 0x3F));
    out[3] = byte(0x80 | (character & 0x3F));
    return 4;
}

struct Utf8Glyph {
    char bytes[4] = {};
    std::size_t size = 0;
};

// Every glyph is encoded once, at compile time, so that output is a table look-up.
constexpr std::array<Utf8Glyph, 256> kUtf8Glyphs = [] {
    std::array<Utf8Glyph, 256> glyphs{};
    for (std::size_t code = 0; code < 256; ++code) {
        glyphs[code].size = EncodeUtf8Constexpr(kCp437ToUnicode[code], glyphs[code].bytes);
    }
    return glyphs;
}();

struct ReverseEntry {
    char32_t character = 0;
    std::uint8_t code = 0;
};

// Characters that are not in the table but that people type for a glyph that is.
constexpr ReverseEntry kLookAlikes[] = {
    {U'\u03B2', 0xE1},  // Greek beta: the PC's sharp s doubles as beta
    {U'\u03BC', 0xE6},  // Greek mu: the PC's micro sign
    {U'\u2126', 0xEA},  // ohm sign
    {U'\u2211', 0xE4},  // n-ary summation
    {U'\u220F', 0xE3},  // n-ary product
};

constexpr std::size_t kReverseSize = 255 + std::size(kLookAlikes);

// Sorted by character for a binary search; code 0 is left out because 32 is the blank.
constexpr std::array<ReverseEntry, kReverseSize> kReverse = [] {
    std::array<ReverseEntry, kReverseSize> entries{};
    std::size_t count = 0;
    for (std::size_t code = 1; code < 256; ++code) {
        entries[count++] = {kCp437ToUnicode[code], static_cast<std::uint8_t>(code)};
    }
    for (const ReverseEntry& entry : kLookAlikes) entries[count++] = entry;
    std::sort(entries.begin(), entries.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
        return a.character < b.character;
    });
    return entries;
}();

static_assert(std::adjacent_find(kReverse.begin(), kReverse.end(),
                                 [](const ReverseEntry& a, const ReverseEntry& b) {
                                     return a.character == b.character;
                                 }) == kReverse.end(),
              "every character stands for one code");

}  // namespace

std::string_view Cp437Utf8(std::uint8_t code) {
    const Utf8Glyph& glyph = kUtf8Glyphs[code];
    return {glyph.bytes, glyph.size};
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t character) {
    const auto found = std::lower_bound(
        kReverse.begin(), kReverse.end(), character,
        [](const ReverseEntry& entry, char32_t wanted) { return entry.character < wanted; });
    if (found == kReverse.end() || found->character != character) return std::nullopt;
    return found->code;
}

std::size_t EncodeUtf8(char32_t character, char out[4]) {
    return EncodeUtf8Constexpr(character, out);
}

namespace {

// The locale whose transliteration tables iconv reads. The C locale's are a short list (no Ł,
// ő, ş); C.UTF-8's hold glibc's full tables. Made once and never changed; null where the
// system has no C.UTF-8, and then the caller's locale is used.
locale_t TransliterationLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

// `character` converted by iconv with transliteration; empty when iconv has nothing for it.
std::string Transliterate(char32_t character) {
    char utf8[4];
    std::size_t utf8_size = EncodeUtf8(character, utf8);
    if (utf8_size == 0) return {};
    const locale_t locale = TransliterationLocale();
    const locale_t previous = locale != locale_t{} ? uselocale(locale) : locale_t{};
    std::string text;
    if (const iconv_t converter = iconv_open("IBM437//TRANSLIT", "UTF-8");
        // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value is (iconv_t)-1.
        converter != reinterpret_cast<iconv_t>(-1)) {
        char out[32];
        char* in_at = utf8;
        char* out_at = out;
        std::size_t out_left = sizeof out;
        if (iconv(converter, &in_at, &utf8_size, &out_at, &out_left) !=
            static_cast<std::size_t>(-1)) {
            text.assign(out, out_at);
        }
        iconv_close(converter);
    }
    if (previous != locale_t{}) uselocale(previous);
    // A lone "?" is glibc's stand-in for a character it has no transliteration for.
    if (text == "?") return {};
    return text;
}

}  // namespace

std::string TypedCp437(char32_t character) {
    if (const auto code = UnicodeToCp437(character)) {
        // The PC glyphs of codes 1-31 (☺ ♥ ♪ ...) would arrive as control keys, so that a
        // pasted ☺ cleared a field like Ctrl-A: only printable codes come from typed text.
        return *code >= 32 ? std::string(1, static_cast<char>(*code)) : std::string();
    }
    std::string codes;
    for (const char code : Transliterate(character)) {
        const auto byte = static_cast<std::uint8_t>(code);
        if (byte >= 32 && byte != 0x7F) codes += code;
    }
    return codes;
}

}  // namespace zarox
