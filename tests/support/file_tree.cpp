/*
 * Filesystem checks for tests: a sorted text listing of a tree built from lstat, an owner change
 * that does not follow links, and a guard object that sets the immutable inode flag through ioctl
 * and restores the earlier flags when it ends.
 */
#include "support/file_tree.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

namespace vantrel::testing {

std::vector<std::string> file_tree(const std::filesystem::path& root) {
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat info {};
        // lstat describes links themselves; an entry that vanished or cannot be examined is left
        // out of the listing.
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        const std::string name = entry.path().lexically_relative(root).string();
        std::string line;
        if (S_ISDIR(info.st_mode)) {
            // The mode is masked to permission and special bits, so a folder with mode 040755
            // prints as 0755.
            line = fmt::format("{} folder {:04o} uid={}", name, info.st_mode & 07777, info.st_uid);
        } else if (S_ISLNK(info.st_mode)) {
            line = fmt::format("{} link uid={} -> {}", name, info.st_uid, std::filesystem::read_symlink(entry.path()).string());
        } else {
            line = fmt::format("{} file {:04o} uid={} size={}", name, info.st_mode & 07777, info.st_uid, info.st_size);
        }
        lines.push_back(std::move(line));
    }
    // Sorting whole lines orders them by relative path, whatever order the iterator gave.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A group of -1 leaves the group unchanged.
bool hand_to(const std::filesystem::path& path, uid_t owner) { return ::lchown(path.c_str(), owner, static_cast<gid_t>(-1)) == 0; }

// flags_ keeps the flags read here so the destructor can restore them; when open or the read
// fails, set_ stays false and nothing is changed.
Immutable::Immutable(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) return;
    int flags = flags_ | FS_IMMUTABLE_FL;
    set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
}

Immutable::~Immutable() {
    if (set_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vantrel::testing
