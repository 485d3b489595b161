#pragma once
// The program's files are its user's own: who an entry of the file system belongs to, and the
// narrowing of a folder or file to its owner alone.

#include <sys/types.h>

#include <string>
#include <system_error>

namespace vantrel::platform {

// The permission bits of the program's own folders and of the files it keeps in them.
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

enum class Ownership {
    absent,   // nothing is there (or nothing that can be looked at)
    own,      // it belongs to the user or to root
    foreign,  // it belongs to another user
};

// Whom the entry at `path` belongs to, seen from `user`. The entry is looked at itself, never
// through a symbolic link: a link is the user's own only when the link and what it leads to both
// belong to the user or to root (a link leading nowhere counts by the link alone).
Ownership ownership_of(const std::string& path, uid_t user);

// Sets the permission bits of the folder at `path` (through a symbolic link) to `mode` when they
// differ; anything that is not a folder, or nothing, is left alone. The system's error when the
// change fails, none otherwise.
std::error_code narrow_folder(const std::string& path, mode_t mode = kPrivateFolderMode);

// The same for a regular file.
std::error_code narrow_file(const std::string& path, mode_t mode = kPrivateFileMode);

}  // namespace vantrel::platform
