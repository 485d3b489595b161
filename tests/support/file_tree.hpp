#pragma once
// What lies in a folder, to see whether anything there was changed; the handing of an entry to
// another owner, and entries whose mode cannot be changed.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::testing {

// Every entry below `root`, symbolic links not followed, in name order, one line each:
// "{relative path} {kind} {mode} uid={owner}", then "size={bytes}" for a file and "-> {target}"
// for a link. Two listings differ when anything was added, removed, or changed in mode, owner or
// size.
std::vector<std::string> file_tree(const std::filesystem::path& root);

// Gives the entry at `path` (a link itself, not what it leads to) to `owner`, which needs root;
// false when it could not be done.
bool hand_to(const std::filesystem::path& path, uid_t owner);

// Makes a file or folder immutable for the life of the object: then not even its owner can change
// its mode. Setting the flag needs root and a file system that keeps it; `set()` tells whether it
// was set.
class Immutable {
public:
    explicit Immutable(const std::string& path);
    ~Immutable();
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

    bool set() const { return set_; }

private:
    int fd_;
    int flags_ = 0;
    bool set_ = false;
};

}  // namespace vantrel::testing
