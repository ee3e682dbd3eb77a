// Faults on demand at the system calls of saving a file, for tests: loaded with LD_PRELOAD
// (or linked ahead of the C library), it passes every call through unless the environment
// asks otherwise, read at each call so that a test can switch faults on and off.
//
//   ZAROX_FAIL=fchmod:1,rename:18   the call fails with that errno instead of running
//   ZAROX_PAUSE=fsync,rename        before the call runs, its name is appended as a line to
//   ZAROX_PAUSE_NOTE=/some/file     the file ZAROX_PAUSE_NOTE (when set) and the process
//   ZAROX_PAUSE_MS=200              sleeps that long, so that a test can kill it there
//
// Calls: fchmod, rename, linkat, fsync, write (to regular files other than standard output
// and error only, so that what the program prints passes), tmpfile (an open with O_TMPFILE).

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// The C library's own function (through an integer: ISO C has no object-to-function cast).
#define REAL(name, type) ((type)(uintptr_t)dlsym(RTLD_NEXT, name))

// Whether `list` (names, each optionally followed by ":number", separated by commas) names
// `call`; its number goes to `number`.
static int Named(const char* list, const char* call, int* number) {
    const size_t length = strlen(call);
    for (const char* at = list; at != NULL && *at != '\0';) {
        if (strncmp(at, call, length) == 0 &&
            (at[length] == ':' || at[length] == ',' || at[length] == '\0')) {
            *number = at[length] == ':' ? atoi(at + length + 1) : 0;
            return 1;
        }
        at = strchr(at, ',');
        if (at != NULL) ++at;
    }
    return 0;
}

static void NoteAndPause(const char* call) {
    int unused = 0;
    if (!Named(getenv("ZAROX_PAUSE"), call, &unused)) return;
    const char* note = getenv("ZAROX_PAUSE_NOTE");
    if (note != NULL) {
        const int fd = open(note, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ssize_t (*real_write)(int, const void*, size_t) =
                REAL("write", ssize_t(*)(int, const void*, size_t));
            if (real_write(fd, call, strlen(call)) > 0) real_write(fd, "\n", 1);
            close(fd);
        }
    }
    const char* pause_ms = getenv("ZAROX_PAUSE_MS");
    const long ms = pause_ms != NULL ? atol(pause_ms) : 100;
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// 0 when `call` runs; otherwise -1 with errno set to the fault asked for.
static int Fault(const char* call) {
    int number = 0;
    const int saved = errno;
    NoteAndPause(call);
    if (Named(getenv("ZAROX_FAIL"), call, &number)) {
        errno = number != 0 ? number : EIO;
        return -1;
    }
    errno = saved;
    return 0;
}

int fchmod(int fd, mode_t mode) {
    if (Fault("fchmod") != 0) return -1;
    return REAL("fchmod", int (*)(int, mode_t))(fd, mode);
}

int rename(const char* from, const char* to) {
    if (Fault("rename") != 0) return -1;
    return REAL("rename", int (*)(const char*, const char*))(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (Fault("linkat") != 0) return -1;
    return REAL("linkat", int (*)(int, const char*, int, const char*, int))(from_dir, from, to_dir,
                                                                            to, flags);
}

int fsync(int fd) {
    if (Fault("fsync") != 0) return -1;
    return REAL("fsync", int (*)(int))(fd);
}

ssize_t write(int fd, const void* bytes, size_t count) {
    struct stat info;
    if (fd > STDERR_FILENO && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && Fault("write") != 0)
        return -1;
    return REAL("write", ssize_t(*)(int, const void*, size_t))(fd, bytes, count);
}

static int Open(const char* name, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE && Fault("tmpfile") != 0) return -1;
    return REAL(name, int (*)(const char*, int, ...))(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode =
        (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    return Open("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode =
        (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    return Open("open64", path, flags, mode);
}
