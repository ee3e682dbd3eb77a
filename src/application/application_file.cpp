#include "application/application_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <vector>

#include "console/cp437.h"
#include "runtime/dos_error.h"
#include "runtime/standard_streams.h"

namespace zarox {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTitleRule = "----------------------------------";  // 34
constexpr std::string_view kTitle = "::> application for membership <::";
constexpr std::string_view kSectionRule = "---------------------------------";  // 33
constexpr std::string_view kEndLine = "          end of file";

// Every label is 15 characters: the name right-aligned in 13, a colon and a blank.
constexpr std::array<std::string_view, 6> kPersonalLabels{
    "        ALIAS: ", "    REAL NAME: ", "      ADDRESS: ",
    "               ", "        VOICE: ", "         DATA: ",
};
constexpr std::array<std::string_view, 8> kArtistLabels{
    "         TYPE: ", "      YRS EXP: ", "      PROGRAM: ", "   OUT OF TEN: ",
    "  FAVE ARTIST: ", "   FAVE GROUP: ", "        LOGOS: ", "         PICS: ",
};
constexpr std::array<std::string_view, 6> kCoderLabels{
    "         TYPE: ", "      YRS EXP: ", "     LANGUAGE: ",
    "   OUT OF TEN: ", "   FAVE CODER: ", "   FAVE GROUP: ",
};
constexpr std::array<std::string_view, 6> kDistroLabels{
    "NAME OF BOARD: ", " HOURS ONLINE: ", "    BAUD RATE: ",
    "   OUT OF TEN: ", " NUM OF NODES: ", "    NUMBER(S): ",
};
constexpr std::string_view kArtistLabel = "       ARTIST: ";
constexpr std::string_view kCoderLabel = "        CODER: ";
constexpr std::string_view kDistroLabel = "       DISTRO: ";

// How many names a named file tries before giving up (each clash is someone else's file).
constexpr int kTempNameAttempts = 64;
// The names that the new file has while it is written or linked: "." then the file name,
// "-" and eight of these digits.
constexpr std::string_view kTempPrefix = ".zarox.app-";
constexpr std::string_view kTempDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kTempDigitCount = 8;
// A new file holds an address and phone numbers: for the applicant's eyes only.
constexpr mode_t kNewFileMode = 0600;
// How long the save waits for a file that another program holds (a lease, which the kernel
// breaks only after its lease-break time) before it gives up with "access denied".
constexpr int kHeldFileWaitMs = 2000;
constexpr int kHeldFileRetryMs = 50;

void AddLine(std::string& text, std::string_view label, std::string_view answer) {
    text.append(label);
    text.append(answer);
    text.append(kLineEnd);
}

template <std::size_t N>
void AddLines(std::string& text, const std::array<std::string_view, N>& labels,
              const std::array<std::string, N>& answers) {
    for (std::size_t i = 0; i < N; ++i) AddLine(text, labels[i], answers[i]);
}

template <std::size_t N>
void AddSection(std::string& text, std::string_view label, char answer,
                const std::array<std::string_view, N>& labels,
                const std::array<std::string, N>& answers) {
    AddLine(text, kSectionRule, "");
    AddLine(text, label, std::string_view(&answer, 1));
    if (answer == 'Y') AddLines(text, labels, answers);
}

// A failed step of the save: the cause as the system told it, and the MS-DOS error number
// and place that the program ends with.
struct SaveFailure {
    int cause = 0;
    int error_number = 0;
    std::uint32_t place = 0;
    // The cause in words where the system's message for `cause` would mislead.
    const char* why = nullptr;
};

[[noreturn]] void Fail(int cause, std::uint32_t place) {
    throw SaveFailure{cause, DosErrorFromErrno(cause), place};
}

// The disk took fewer bytes than it was given: it is full.
[[noreturn]] void FailDiskFull(std::uint32_t place) {
    throw SaveFailure{ENOSPC, static_cast<int>(DosError::kDiskFull), place};
}

// Access denied, with the reason in words.
[[noreturn]] void FailDenied(std::uint32_t place, const char* why) {
    throw SaveFailure{EACCES, static_cast<int>(DosError::kAccessDenied), place, why};
}

// A file descriptor, closed when this goes.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    // Closes now and reports it: on Linux the descriptor is gone even when close says EINTR.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0 || errno == EINTR;
    }

  private:
    int fd_ = -1;
};

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) Fail(errno, kPlaceWrite);
        if (static_cast<std::size_t>(written) < bytes.size()) FailDiskFull(kPlaceWrite);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool IsTempName(std::string_view name) {
    if (name.size() != kTempPrefix.size() + kTempDigitCount || !name.starts_with(kTempPrefix)) {
        return false;
    }
    name.remove_prefix(kTempPrefix.size());
    return name.find_first_not_of(kTempDigits) == std::string_view::npos;
}

std::string RandomTempName(std::random_device& random) {
    std::uniform_int_distribution<std::size_t> digit(0, kTempDigits.size() - 1);
    std::string name(kTempPrefix);
    for (std::size_t i = 0; i < kTempDigitCount; ++i) name += kTempDigits[digit(random)];
    return name;
}

// Removes the names that earlier saves' new files were left under when their process was
// killed before the file took its real name. A running save holds a lock on its file for as
// long as the file has that name, so only names that nobody holds go, and only this user's
// own files of exactly that pattern. Nothing here fails the save.
void RemoveStaleTempFiles() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(".")) {
        while (const dirent* entry = readdir(dir)) {
            if (IsTempName(entry->d_name)) names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    for (const std::string& name : names) {
        const Descriptor fd(open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held = {};
        if (!fd.Valid() || fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            held.st_uid != geteuid() || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // The name must still be the file that was locked, not a new one of a running save.
        struct stat named = {};
        if (lstat(name.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            unlink(name.c_str());
        }
    }
}

// What an earlier "zarox.app" is.
struct OldFile {
    bool regular = false;  // an ordinary file we may write
    bool ours = false;     // owned by the user the program runs as
    mode_t permissions = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// An earlier "zarox.app" must be one we could overwrite: a directory or a file without write
// permission for us refuses the save, as the truncating create of the file would. A file
// with no write bit at all is read-only whoever runs the program, the super-user too, as a
// read-only file is on the PC. A symbolic link is only a name, which the rename replaces.
// Another user's file is never written into nor taken as the model of the new one.
OldFile CheckReplaceable(const char* name) {
    struct stat info = {};
    if (lstat(name, &info) != 0) {
        if (errno == ENOENT) return {};
        Fail(errno, kPlaceCreate);
    }
    if (S_ISLNK(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) Fail(EISDIR, kPlaceCreate);
    if (S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0) Fail(EACCES, kPlaceCreate);
    if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) Fail(errno, kPlaceCreate);
    return {S_ISREG(info.st_mode), info.st_uid == geteuid(),
            static_cast<mode_t>(info.st_mode & 0777), info.st_dev, info.st_ino};
}

// The new file while it is written. It has no name where the file system allows that, so
// that a process killed meanwhile leaves nothing behind, and a name of its own pattern
// otherwise. It is locked for as long as this process has it, which tells a later save that
// it is not a stale one. It belongs to this object from the moment it exists: every way out
// but a completed Commit closes it and removes its name.
class NewFile {
  public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() {
        if (!name_.empty()) unlink(name_.c_str());
    }

    // Creates the file in the current directory. Returns 0, or the cause when the folder
    // takes no new file (EACCES, EPERM); throws on any other failure.
    int Open() {
        fd_.Reset(open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode));
        // It can be given a name later only through /proc (or a privilege that most lack).
        if (fd_.Valid() && access(SelfPath().c_str(), F_OK) == 0) {
            flock(fd_.Get(), LOCK_EX | LOCK_NB);  // nobody else can reach a file with no name
            return 0;
        }
        // Without unnamed files (the file system, the kernel, no /proc to name them by) and on
        // any refusal, the named create is tried: what it says is what a plain save is told.
        return OpenNamed();
    }

    // Gives the file the permissions of the one it replaces.
    void SetMode(mode_t permissions) {
        if (fchmod(fd_.Get(), permissions) != 0) Fail(errno, kPlaceCreate);
    }

    void Write(std::string_view bytes) { WriteAll(fd_.Get(), bytes); }

    // Flushes the file and gives it `final_name`, replacing what had that name whole, then
    // closes it. Returns 0, or the cause when the folder does not let this process replace
    // that name (a sticky folder and someone else's file); throws on any other failure.
    int Commit(const char* final_name) {
        if (fsync(fd_.Get()) != 0) Fail(errno, kPlaceClose);
        // An unnamed file cannot replace a name directly: it is linked under a name of its
        // own, which the rename then moves over the old file in one step.
        if (name_.empty()) Link();
        if (rename(name_.c_str(), final_name) != 0) {
            if (errno == EPERM || errno == EACCES) return errno;
            Fail(errno, kPlaceClose);
        }
        name_.clear();
        // Closed only now: the lock keeps the name from looking stale until it is gone.
        if (!fd_.Close()) Fail(errno, kPlaceClose);
        return 0;
    }

  private:
    // The name of the open file in /proc, which links even a file that has no name.
    std::string SelfPath() const { return "/proc/self/fd/" + std::to_string(fd_.Get()); }

    int Refused(int cause) {
        if (cause == EACCES || cause == EPERM) return cause;
        Fail(cause, kPlaceCreate);
    }

    int OpenNamed() {
        std::random_device random;
        for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
            std::string name = RandomTempName(random);
            const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                kNewFileMode);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) return Refused(errno);
            fd_.Reset(fd);
            // A save that removed stale names may have taken this one between the create and
            // the lock (then it removes the name, or has already); then another name is tried.
            struct stat held = {}, named = {};
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
                lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                name_ = std::move(name);
                return 0;
            }
        }
        Fail(EEXIST, kPlaceCreate);
    }

    void Link() {
        std::random_device random;
        const std::string self = SelfPath();
        for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
            std::string name = RandomTempName(random);
            // Linking the descriptor itself needs a privilege; its /proc name does not.
            if (linkat(fd_.Get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                name_ = std::move(name);
                return;
            }
            if (errno != EEXIST) Fail(errno, kPlaceClose);
        }
        Fail(EEXIST, kPlaceClose);
    }

    Descriptor fd_;
    std::string name_;
};

// Writes all of `bytes` at `offset`; 0, or the cause (ENOSPC when the disk took fewer).
int WriteAllAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (static_cast<std::size_t>(written) < bytes.size()) return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return 0;
}

// Opens the earlier file `old` for writing by its name, without waiting on what the name may
// have become meanwhile (a FIFO, a device) and without following a link, and makes sure that
// what was opened is that file: an ordinary file of ours, the same one. A file that another
// program holds (a lease) is waited for a little, then refused. `size` is its length now.
int OpenOldFile(const char* name, const OldFile& old, off_t& size) {
    for (int waited_ms = 0;; waited_ms += kHeldFileRetryMs) {
        const int fd = open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat opened = {};
            if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid() ||
                opened.st_dev != old.device || opened.st_ino != old.inode) {
                close(fd);
                FailDenied(kPlaceCreate, "it was replaced by another file while it was saved");
            }
            size = opened.st_size;
            return fd;
        }
        if (errno != EWOULDBLOCK || waited_ms >= kHeldFileWaitMs) {
            if (errno == EWOULDBLOCK) {
                FailDenied(kPlaceCreate, "another program holds the file");
            }
            if (errno == ENXIO || errno == ELOOP) {
                FailDenied(kPlaceCreate, "it was replaced by another file while it was saved");
            }
            Fail(errno, kPlaceCreate);
        }
        usleep(kHeldFileRetryMs * 1000);
    }
}

// Writes over the old file itself: for a folder that takes no new file, or that does not let
// this process replace the name, and only a file of our own. The new text goes after the old
// one first, so that a disk or a file size limit that cannot take it is found while the old
// text is still whole (it is then cut back to what it was); only then does the new text go to
// the front, over blocks the file already has, and the file is cut to its length.
void WriteInPlace(const char* name, std::string_view text, const OldFile& old) {
    off_t old_size = 0;
    Descriptor fd(OpenOldFile(name, old, old_size));
    if (const int cause = WriteAllAt(fd.Get(), text, old_size); cause != 0) {
        [[maybe_unused]] const int cut = ftruncate(fd.Get(), old_size);
        fsync(fd.Get());
        if (cause == ENOSPC || cause == EFBIG || cause == EDQUOT) FailDiskFull(kPlaceWrite);
        Fail(cause, kPlaceWrite);
    }
    if (fsync(fd.Get()) != 0) Fail(errno, kPlaceClose);
    if (const int cause = WriteAllAt(fd.Get(), text, 0); cause != 0) Fail(cause, kPlaceWrite);
    if (ftruncate(fd.Get(), static_cast<off_t>(text.size())) != 0) Fail(errno, kPlaceWrite);
    if (fsync(fd.Get()) != 0) Fail(errno, kPlaceClose);
    if (!fd.Close()) Fail(errno, kPlaceClose);
}

// Replaces `name` whole with a new file of `text`; false when only writing in place can save
// it, which `old` allows.
bool ReplaceWhole(const char* name, std::string_view text, const OldFile& old) {
    NewFile file;
    const bool in_place_allowed = old.regular && old.ours;
    if (const int refused = file.Open(); refused != 0) {
        if (!in_place_allowed) Fail(refused, kPlaceCreate);
        return false;
    }
    // A replacement is as private as the file it replaces: it holds an address. Another
    // user's file says nothing about what ours may show: it stays 0600.
    if (in_place_allowed) file.SetMode(old.permissions);
    file.Write(text);
    if (const int refused = file.Commit(name); refused != 0) {
        if (!in_place_allowed) Fail(refused, kPlaceClose);
        return false;
    }
    return true;
}

void Save(std::string_view text) {
    const std::string name(kApplicationFileName);
    RemoveStaleTempFiles();
    const OldFile old = CheckReplaceable(name.c_str());
    if (!ReplaceWhole(name.c_str(), text, old)) WriteInPlace(name.c_str(), text, old);
}

// Where the file was to go, as a path the member can find.
std::string SavePath() {
    std::string path(PATH_MAX, '\0');
    if (getcwd(path.data(), path.size()) == nullptr) return std::string(kApplicationFileName);
    path.resize(std::strlen(path.c_str()));
    if (!path.ends_with('/')) path += '/';
    return path + std::string(kApplicationFileName);
}

// What the member gets on standard error when the save fails: a line with the path and the
// cause, then the whole application as it would have been saved, in UTF-8 with the line ends
// of this system, to be copied from there.
std::string FailedSaveReport(const SaveFailure& failure, std::string_view path,
                             std::string_view text) {
    std::string report = "zarox: cannot save ";
    report += HarmlessText(path);
    report += ": ";
    report += failure.why != nullptr ? std::string(failure.why)
                                     : std::generic_category().message(failure.cause);
    report += '\n';
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n') {
            report += '\n';
        } else {
            report.append(Cp437Utf8(static_cast<std::uint8_t>(text[i])));
        }
    }
    return report;
}

}  // namespace

std::string ApplicationFileText(const ApplicationAnswers& answers) {
    std::string text;
    AddLine(text, kTitleRule, "");
    AddLine(text, kTitle, "");
    AddLine(text, kTitleRule, "");
    AddLines(text, kPersonalLabels, answers.Personal);
    AddSection(text, kArtistLabel, answers.ArtistAnswer, kArtistLabels, answers.Artist);
    AddSection(text, kCoderLabel, answers.CoderAnswer, kCoderLabels, answers.Coder);
    AddSection(text, kDistroLabel, answers.DistroAnswer, kDistroLabels, answers.Distro);
    AddLine(text, kSectionRule, "");
    for (const std::string& line : answers.AssetLines) AddLine(text, line, "");
    AddLine(text, kSectionRule, "");
    AddLine(text, kEndLine, "");
    return text;
}

void WriteApplicationFile(const ApplicationAnswers& answers) {
    const std::string text = ApplicationFileText(answers);
    try {
        Save(text);
    } catch (const SaveFailure& failure) {
        ProgramExit exit = RuntimeError(failure.error_number, failure.place);
        exit.report = FailedSaveReport(failure, SavePath(), text);
        exit.cause = ExitCause::kFailedSave;
        throw exit;
    }
}

}  // namespace zarox
