/*
 * Tells whom a file-system entry belongs to and narrows permission bits. ownership_of judges the
 * path itself by lstat, OpenedFile judges what its descriptor actually opened by fstat, and
 * narrow_folder and narrow_file share narrow, which follows symbolic links; everywhere root counts
 * as an owner beside the user.
 */
#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vantrel::platform {
namespace {

bool belongs_to(const struct stat& entry, uid_t user) { return entry.st_uid == user || entry.st_uid == 0; }

std::error_code narrow(const std::string& path, mode_t mode, bool (*is_kind)(mode_t)) {
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0 || !is_kind(entry.st_mode)) return {};
    // Compared over all of 07777, so set-user-id, set-group-id or sticky bits also count as a
    // difference: 04700 against 0700 is changed, while nothing there or the wrong kind is left
    // alone without error.
    if ((entry.st_mode & 07777) == mode) return {};
    if (::chmod(path.c_str(), mode) != 0) return {errno, std::generic_category()};
    return {};
}

}  // namespace

Ownership ownership_of(const std::string& path, uid_t user) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) return Ownership::absent;
    if (!belongs_to(entry, user)) return Ownership::foreign;
    if (S_ISLNK(entry.st_mode)) {
        struct stat target {};
        // A link whose target cannot be looked at, one leading nowhere, is judged by the link
        // alone.
        if (::stat(path.c_str(), &target) == 0 && !belongs_to(target, user)) return Ownership::foreign;
    }
    return Ownership::own;
}

OpenedFile OpenedFile::open(const std::string& path, uid_t user) {
    // O_NONBLOCK keeps opening a FIFO with no writer from hanging; O_CLOEXEC keeps the descriptor
    // from child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return OpenedFile(-1, Ownership::absent, false);
    struct stat entry {};
    if (::fstat(fd, &entry) != 0) {
        ::close(fd);
        return OpenedFile(-1, Ownership::absent, false);
    }
    return OpenedFile(fd, belongs_to(entry, user) ? Ownership::own : Ownership::foreign, S_ISREG(entry.st_mode));
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), ownership_(other.ownership_), regular_(other.regular_) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        // The moved-from object keeps -1, so its destructor closes nothing.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        ownership_ = other.ownership_;
        regular_ = other.regular_;
    }
    return *this;
}

OpenedFile::~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> OpenedFile::read_all() const {
    if (fd_ < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n == 0) return text;
        if (n < 0) {
            // An interrupted read is retried; any other failure drops what was read so far.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::error_code narrow_folder(const std::string& path, mode_t mode) {
    return narrow(path, mode, [](mode_t kind) { return S_ISDIR(kind); });
}

std::error_code narrow_file(const std::string& path, mode_t mode) {
    return narrow(path, mode, [](mode_t kind) { return S_ISREG(kind); });
}

}  // namespace vantrel::platform
