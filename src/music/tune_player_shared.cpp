// What every build's tune player shares, whichever plays the tune: reading a tune file, and
// the identification line. The terminal program's player is tune_player.cpp; the browser
// program's hands the tune to the page's audio engine (browser_tune_player.cpp), which runs
// tune_player.cpp in an instance of its own.

#include <adplug/adplug.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "music/audio_output.h"
#include "music/opl_chip.h"
#include "music/tune_player.h"
#include "runtime/dos_error.h"

#ifndef ZAROX_LIBBINIO_VERSION
#error "the build defines ZAROX_LIBBINIO_VERSION from pkg-config's libbinio"
#endif

namespace zarox {
namespace {

// The AdPlug the program runs with. The browser's is linked into its module, so its version is
// the build's (asking the library there would link in its table of every player it has).
std::string AdPlugVersion() {
#ifdef ZAROX_ADPLUG_VERSION
    return ZAROX_ADPLUG_VERSION;
#else
    return CAdPlug::get_version();
#endif
}

// Closes `fd` and keeps the errno of the failure that came before.
void CloseQuietly(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

}  // namespace

bool TunePlayer::TuneLoad(const std::string& file_name) {
    TuneRelease();
    // Non-blocking so that a FIFO of that name cannot hang the open; it is refused below.
    const int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info = {};
    if (fstat(fd, &info) != 0) {
        CloseQuietly(fd);
        throw RuntimeError(DosErrorFromErrno(errno), kPlaceTuneRead);
    }
    const auto close_or_throw = [fd] {
        if (close(fd) != 0 && errno != EINTR) {
            throw RuntimeError(DosErrorFromErrno(errno), kPlaceTuneClose);
        }
    };
    if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kMaxTuneBytes)) {
        close_or_throw();
        return false;
    }
    const auto wanted = static_cast<std::size_t>(info.st_size);
    std::unique_ptr<std::uint8_t[]> tune;
    if (wanted > 0) {
        tune.reset(new (std::nothrow) std::uint8_t[wanted]);
        if (!tune) {
            close_or_throw();
            return false;
        }
    }
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t n = read(fd, tune.get() + done, wanted - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            CloseQuietly(fd);
            throw RuntimeError(DosErrorFromErrno(errno), kPlaceTuneRead);
        }
        if (n == 0) break;  // the file shrank since it was measured: the tune is what is left
        done += static_cast<std::size_t>(n);
    }
    close_or_throw();
    return TuneLoad(std::span<const std::uint8_t>(tune.get(), done));
}

std::string TunePlayer::Identification() {
    return "Zarox HSC replay on AdPlug " + AdPlugVersion() + " (" +
           EmulatorName(EmulatorFromEnvironment()) + "), libbinio " ZAROX_LIBBINIO_VERSION ", " +
           AudioLibraryVersion();
}

}  // namespace zarox
