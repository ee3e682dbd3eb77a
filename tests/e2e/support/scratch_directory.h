#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace zarox::e2e {

// A directory of its own for one run of the program, removed afterwards. Empty path when it
// could not be made.
class ScratchDirectory {
  public:
    explicit ScratchDirectory(const std::string& prefix = "zarox-e2e") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace zarox::e2e
