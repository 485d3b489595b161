#include "platform/private_files.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace vantrel::platform {
namespace {

bool belongs_to(const struct stat& entry, uid_t user) { return entry.st_uid == user || entry.st_uid == 0; }

std::error_code narrow(const std::string& path, mode_t mode, bool (*is_kind)(mode_t)) {
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0 || !is_kind(entry.st_mode)) return {};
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
        if (::stat(path.c_str(), &target) == 0 && !belongs_to(target, user)) return Ownership::foreign;
    }
    return Ownership::own;
}

std::error_code narrow_folder(const std::string& path, mode_t mode) {
    return narrow(path, mode, [](mode_t kind) { return S_ISDIR(kind); });
}

std::error_code narrow_file(const std::string& path, mode_t mode) {
    return narrow(path, mode, [](mode_t kind) { return S_ISREG(kind); });
}

}  // namespace vantrel::platform
