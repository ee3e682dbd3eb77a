#pragma once

#include <cstdint>

#include "runtime/program_exit.h"

namespace zarox {

// MS-DOS run-time error numbers that the file code reports.
enum class DosError : std::uint8_t {
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kDiskFull = 101,
    kWriteProtected = 150,
    kNotReady = 152,
    kGeneralFailure = 162,
};

// Maps a POSIX errno to the MS-DOS error number of the same meaning.
int DosErrorFromErrno(int error_number);

// The fatal file error: "Runtime error NNN at SSSS:OOOO." CR LF, exit code NNN, cause
// kFileError. `place` tells the failed operation apart (high 16 bits segment, low 16 bits
// offset).
ProgramExit RuntimeError(int error_number, std::uint32_t place);

}  // namespace zarox
