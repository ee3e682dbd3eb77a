#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "application/application_answers.h"

namespace zarox {

// The file that one completed application is saved as, in the current directory.
inline constexpr std::string_view kApplicationFileName = "zarox.app";

// Places reported in "Runtime error NNN at SSSS:OOOO." when saving the file fails (segment in
// the high 16 bits). The tune files use places of their own.
//   02A7:00B5  create: "zarox.app" is a directory or not writable for us, or the new file
//              cannot be created beside it
//   02A7:0134  write: a write is refused or the disk takes fewer bytes than written (101)
//   02A7:01C2  close: flushing to the disk, closing, or putting the new file in place
inline constexpr std::uint32_t kPlaceCreate = 0x02A7'00B5;
inline constexpr std::uint32_t kPlaceWrite = 0x02A7'0134;
inline constexpr std::uint32_t kPlaceClose = 0x02A7'01C2;

// The whole text of the file for `answers`: the title, the personal lines, the three yes/no
// lines each followed by its section only when that answer is 'Y', the five asset lines and
// the end line. Every line ends in CR LF; answers are copied byte for byte (code page 437).
std::string ApplicationFileText(const ApplicationAnswers& answers);

// Saves `answers` as "zarox.app" in the current directory, replacing any earlier file whole.
// The text goes to a new file that has no name (or, where the file system cannot do that, a
// hidden name of its own, locked while in use) and takes the name only once every byte is
// written and flushed, so a failure or a kill leaves an earlier "zarox.app" exactly as it
// was (a symbolic link of that name is replaced, never written through); names that killed
// saves left behind are removed. A new file is for its owner only (0600); a replacement keeps
// the permissions of the file it replaces if that file is our own; another user's file is
// never written into nor copied from (the new file is ours, 0600). Where the folder takes no
// new file or does not let us replace the name, an earlier "zarox.app" of our own is written
// in place instead: opened without blocking and checked to be that file, the new text written
// whole before the old is cut short, so that a full disk leaves it as it was; someone else's
// file there (a sticky folder) refuses the save. A directory of that name or a file that we may
// not write (or that has no write bit at all, even for the super-user) is refused before
// anything is written, and a file that another program holds after a short wait. Any failure throws
// the fatal file error (RuntimeError) with the MS-DOS error number and one of the places above,
// cause kFailedSave and its report holding the path, the cause and the whole text; nothing of the
// new file is left behind.
void WriteApplicationFile(const ApplicationAnswers& answers);

// Where a completed application goes, chosen by each main: WriteApplicationFile in a
// terminal; in a browser that file and then a download of it. A failure throws as
// WriteApplicationFile does.
using SaveApplication = std::function<void(const ApplicationAnswers&)>;

}  // namespace zarox
