/*
 * Translates errno values into DOS error numbers and builds the exit record that reports them.
 * RuntimeError only returns the ProgramExit; throwing it is left to the caller, as the tune file
 * reader does.
 */
#include "runtime/dos_error.h"

#include <cerrno>
#include <cstdio>

namespace zarox {

int DosErrorFromErrno(int error_number) {
    switch (error_number) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return static_cast<int>(DosError::kPathNotFound);
        case EMFILE:
        case ENFILE:
            return static_cast<int>(DosError::kTooManyOpenFiles);
        case EACCES:
        case EPERM:
        case EISDIR:
        case EEXIST:
        case ETXTBSY:
            return static_cast<int>(DosError::kAccessDenied);
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return static_cast<int>(DosError::kDiskFull);
        case EROFS:
            return static_cast<int>(DosError::kWriteProtected);
        case ENXIO:
        case ENODEV:
        case EAGAIN:
        case EBUSY:
            return static_cast<int>(DosError::kNotReady);
        // Anything unlisted, such as EIO, ends here, so every errno gives some DOS error.
        default:
            return static_cast<int>(DosError::kGeneralFailure);
    }
}

ProgramExit RuntimeError(int error_number, std::uint32_t place) {
    char text[64];
    // Place 0x033100D2 prints as 0331:00D2. The mask limits the number to 4095, so the longest
    // text is 34 characters and fits the buffer.
    std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", error_number & 0xFFF,
                  static_cast<unsigned>(place >> 16), static_cast<unsigned>(place & 0xFFFF));
    return ProgramExit{error_number, text, 0, "", ExitCause::kFileError};
}

}  // namespace zarox
