#pragma once

// Where the tune files are read from: the working folder first, as always, then the data
// folder that `cmake --install` fills beside the program (games/ and share/games/zarox/
// under one prefix), found from the program's own path so that any prefix works.

#include <string>
#include <string_view>

namespace zarox {

// The data folder that belongs to a program at `program_path`: share/games/zarox beside the
// program's folder's parent, normalised ("/usr/games/zarox" gives "/usr/share/games/zarox").
// Empty for an empty or relative path.
std::string DataFolderFor(std::string_view program_path);

// The data folder of the running program (from /proc/self/exe); empty when its path is
// unknown.
std::string InstalledDataFolder();

// The path to open for the tune `name`: `name` itself when the working folder has an entry
// of that name (whatever it is: it is opened from there as before), else the file of that
// name in `data_folder` when there is one, else `name` (which then fails to open, as it
// always has).
std::string FindTuneFile(const std::string& name, const std::string& data_folder);

// Why the tune `name`, read from `path` (what FindTuneFile gave), plays nothing: one phrase
// that names the file and, for a missing file, the folders it was looked for in.
std::string TuneNotPlayedReason(const std::string& name, const std::string& path,
                                const std::string& data_folder);

}  // namespace zarox
