/*
 * Guards the program's dealings with its standard streams and with text from outside. One function
 * fills closed descriptors 0 to 2, another turns two output signals into plain write errors, and
 * the text filter decodes its input character by character, writing as hex escapes the bytes it
 * will not pass on.
 */
#include "runtime/standard_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace zarox {
namespace {

// The five bytes hold a backslash, x, two lower-case digits and the closing NUL: 1Bh becomes \x1b.
void AppendEscaped(std::string& out, unsigned char byte) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    out += escaped;
}

// The length of the UTF-8 character at the start of `text`, 0 when it is none (a stray or
// cut-short byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t Utf8Length(std::string_view text, char32_t& code_point) {
    // Reads the first byte unchecked, so `text` must not be empty; the loop in HarmlessText sees
    // to that.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code_point = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 gives 03h, then E9h.
        code_point = (code_point << 6) | (next & 0x3F);
    }
    // C0 AF decodes to 2Fh, below the two-byte minimum of 80h, and so counts as no character.
    if (code_point < minimum || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

StandardStreams OpenStandardStreams() {
    StandardStreams streams;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        streams.closed[fd] = true;
        // The lowest free number: this one, since those below it are open by now.
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd) {
            // Stored before close, which may change errno.
            streams.error = opened < 0 ? errno : EBADF;
            if (opened > 2) close(opened);
            return streams;
        }
    }
    return streams;
}

void IgnoreBrokenOutput() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

std::string HarmlessText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t code_point = 0;
        const std::size_t length = Utf8Length(text, code_point);
        if (length == 0) {
            AppendEscaped(out, static_cast<unsigned char>(text[0]));
            // Only one byte goes, so decoding resumes right after it: E2 41 gives \xe2A.
            text.remove_prefix(1);
            continue;
        }
        if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) {
            for (std::size_t i = 0; i < length; ++i) {
                AppendEscaped(out, static_cast<unsigned char>(text[i]));
            }
        } else if (code_point == '\\') {
            // Doubled so that a literal \x1b in the text cannot be mistaken for an escaped byte.
            out += "\\\\";
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace zarox
