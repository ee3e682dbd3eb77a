/*
 * Picks the path a tune is opened from and words the reason when that path plays nothing. A data
 * folder is derived from the program's own path, and an empty string stands for having none.
 * FindTuneFile prefers the working folder, and TuneNotPlayedReason looks at the disk again, so its
 * answer reflects the moment it is called.
 */
#include "music/tune_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace zarox {
namespace {

namespace fs = std::filesystem;

// True when `path` names anything at all; a dangling link or a folder that cannot be
// searched counts as something, so that it is opened (and refused) as before.
bool Exists(const std::string& path) {
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool IsFile(const std::string& path) {
    struct stat info = {};
    // stat follows links, so a link to a regular file counts here, while a folder or a dangling
    // link does not.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string WorkingFolder() {
    std::error_code error;
    const fs::path here = fs::current_path(error);
    return error ? std::string("the working folder") : here.string();
}

}  // namespace

std::string DataFolderFor(std::string_view program_path) {
    const fs::path program(program_path);
    // A bare "zarox" has no folder above it to build on; the empty result makes FindTuneFile
    // return the name unchanged.
    if (program.empty() || !program.is_absolute()) return {};
    return (program.parent_path().parent_path() / "share" / "games" / "zarox")
        .lexically_normal()
        .string();
}

std::string InstalledDataFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : DataFolderFor(self.string());
}

std::string FindTuneFile(const std::string& name, const std::string& data_folder) {
    if (Exists(name) || data_folder.empty()) return name;
    // An absolute `name` replaces `data_folder` in this join, so the result is then `name` itself.
    const std::string installed = (fs::path(data_folder) / name).string();
    return IsFile(installed) ? installed : name;
}

std::string TuneNotPlayedReason(const std::string& name, const std::string& path,
                                const std::string& data_folder) {
    if (Exists(path)) {
        // An unchanged name was found relative to the working folder, so that folder is put in
        // front for display.
        const fs::path shown = path == name ? fs::path(WorkingFolder()) / name : fs::path(path);
        return shown.string() + " is not a tune that can be played";
    }
    if (data_folder.empty()) return name + " is not in " + WorkingFolder();
    return name + " is neither in " + WorkingFolder() + " nor in " + data_folder;
}

}  // namespace zarox
