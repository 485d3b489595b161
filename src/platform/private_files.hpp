#pragma once
// The program's files are its user's own: who an entry of the file system belongs to, and the
// narrowing of a folder or file to its owner alone.

#include <sys/types.h>

#include <optional>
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

// A file opened once and looked at through what was opened, so that the file looked at is the file
// read, whatever is put in or taken out at its path in the meantime.
class OpenedFile {
public:
    // Opens `path` for reading, through symbolic links, without blocking and without taking a
    // terminal, and looks at what was opened: whom it belongs to, seen from `user`, and whether it
    // is a regular file. A path where nothing can be opened counts as absent.
    static OpenedFile open(const std::string& path, uid_t user);

    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile();

    Ownership ownership() const { return ownership_; }
    bool regular() const { return regular_; }

    // The whole content of the opened file; nullopt when nothing was opened or reading fails.
    std::optional<std::string> read_all() const;

private:
    OpenedFile(int fd, Ownership ownership, bool regular) : fd_(fd), ownership_(ownership), regular_(regular) {}

    int fd_ = -1;
    Ownership ownership_ = Ownership::absent;
    bool regular_ = false;
};

// Sets the permission bits of the folder at `path` (through a symbolic link) to `mode` when they
// differ; anything that is not a folder, or nothing, is left alone. The system's error when the
// change fails, none otherwise.
std::error_code narrow_folder(const std::string& path, mode_t mode = kPrivateFolderMode);

// The same for a regular file.
std::error_code narrow_file(const std::string& path, mode_t mode = kPrivateFileMode);

}  // namespace vantrel::platform
