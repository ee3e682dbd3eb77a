#include "application/application_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>

#include "console/dos_error.h"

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

// How many names the new file tries before giving up (each clash is someone else's file).
constexpr int kTempNameAttempts = 64;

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

[[noreturn]] void Fail(int error_number, std::uint32_t place) {
    throw RuntimeError(DosErrorFromErrno(error_number), place);
}

[[noreturn]] void FailDosError(DosError error, std::uint32_t place) {
    throw RuntimeError(static_cast<int>(error), place);
}

// What an earlier "zarox.app" is.
struct OldFile {
    bool regular = false;  // an ordinary file we may write
    mode_t permissions = 0;
};

// An earlier "zarox.app" must be one we could overwrite: a directory or a file without write
// permission for us refuses the save, as the truncating create of the file would. A symbolic
// link is only a name, which the rename replaces.
OldFile CheckReplaceable(const char* name) {
    struct stat info {};
    if (lstat(name, &info) != 0) {
        if (errno == ENOENT) return {};
        Fail(errno, kPlaceCreate);
    }
    if (S_ISLNK(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) Fail(EISDIR, kPlaceCreate);
    if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) Fail(errno, kPlaceCreate);
    return {S_ISREG(info.st_mode), static_cast<mode_t>(info.st_mode & 0777)};
}

// The new file, removed again unless it was renamed into place. Where the folder takes no
// new file but the old one may be written, the old one is written in place instead, as a
// plain truncating save would.
class NewFile {
  public:
    explicit NewFile(const OldFile& old) {
        std::random_device random;
        std::uniform_int_distribution<int> digit(0, 35);
        constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
        for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
            name_ = "." + std::string(kApplicationFileName) + "-";
            for (int i = 0; i < 8; ++i) name_ += kDigits[static_cast<std::size_t>(digit(random))];
            fd_ = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                // A replacement is as private as the file it replaces: it holds an address.
                if (old.regular && fchmod(fd_, old.permissions) != 0) Fail(errno, kPlaceCreate);
                return;
            }
            if (errno != EEXIST) break;
        }
        name_.clear();
        if ((errno == EACCES || errno == EPERM) && old.regular) {
            fd_ = open(kApplicationFileName.data(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            if (fd_ >= 0) return;
        }
        Fail(errno, kPlaceCreate);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() {
        if (fd_ >= 0) close(fd_);
        if (!name_.empty()) unlink(name_.c_str());
    }

    void Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) Fail(errno, kPlaceWrite);
            // The disk took fewer bytes than it was given: it is full.
            if (static_cast<std::size_t>(written) < bytes.size()) {
                FailDosError(DosError::kDiskFull, kPlaceWrite);
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // Flushes and closes the file and gives it `final_name`, replacing what had that name.
    void Commit(const char* final_name) {
        if (fsync(fd_) != 0) Fail(errno, kPlaceClose);
        const int fd = fd_;
        fd_ = -1;
        // On Linux the descriptor is gone even when close reports EINTR.
        if (close(fd) != 0 && errno != EINTR) Fail(errno, kPlaceClose);
        if (name_.empty()) return;  // written in place
        if (rename(name_.c_str(), final_name) != 0) Fail(errno, kPlaceClose);
        name_.clear();
    }

  private:
    std::string name_;
    int fd_ = -1;
};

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
    const std::string name(kApplicationFileName);
    NewFile file(CheckReplaceable(name.c_str()));
    file.Write(ApplicationFileText(answers));
    file.Commit(name.c_str());
}

}  // namespace zarox
