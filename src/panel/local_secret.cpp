/*
 * Writes and deletes the secret file of one port inside the program's runtime folder. The write
 * builds the folder chain with mode 0700, narrows the folder, writes the secret into a uniquely
 * named temporary file opened exclusively with mode 0600, and renames it onto the final path, so
 * readers see either the previous file or the complete new one.
 */
#include "panel/local_secret.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/error.hpp"
#include "platform/app_data.hpp"
#include "platform/private_files.hpp"

namespace vantrel::panel {
namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

// Creates `dir` and its missing parents, each new folder with mode 0700.
void make_private_dirs(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return;
    // Parents are created before the child; the parent_path() != dir test ends the recursion at a
    // root such as "/", which is its own parent.
    if (dir.has_parent_path() && dir.parent_path() != dir) make_private_dirs(dir.parent_path());
    // EEXIST passes here because the entry may be a plain file; the next check refuses anything
    // that is not a directory.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw std::system_error(errno, std::generic_category());
    if (!std::filesystem::is_directory(dir, ec)) throw std::system_error(ENOTDIR, std::generic_category());
}

}  // namespace

std::string local_secret_dir() { return platform::program_data_dir() + "/runtime"; }

std::string local_secret_path(std::uint16_t port) { return local_secret_dir() + "/" + std::to_string(port) + ".secret"; }

void write_local_secret_file(std::uint16_t port, const std::string& secret) {
    std::filesystem::path path = local_secret_path(port);
    std::filesystem::path dir = path.parent_path();
    try {
        make_private_dirs(dir);
        if (const std::error_code failure = platform::narrow_folder(dir.string())) throw std::system_error(failure);
    } catch (const std::system_error& e) {
        throw Error::with_context("failed to create runtime dir " + dir.string(), os_error(e.code().value()));
    }

    // The random suffix keeps concurrent writers apart, and O_EXCL below refuses to reuse any
    // existing file.
    std::string temp = path.string() + ".tmp-" + boost::uuids::to_string(boost::uuids::random_generator()());
    auto fail = [&](int code) {
        ::unlink(temp.c_str());
        throw Error::with_context("failed to write " + path.string(), os_error(code));
    };
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno);
    if (::fchmod(fd, 0600) != 0) {
        int code = errno;
        ::close(fd);
        fail(code);
    }
    std::size_t offset = 0;
    // Short writes continue at offset, EINTR retries, and a zero-byte write becomes EIO so the
    // loop cannot spin.
    while (offset < secret.size()) {
        ssize_t n = ::write(fd, secret.data() + offset, secret.size() - offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int code = n < 0 ? errno : EIO;
            ::close(fd);
            fail(code);
        }
        offset += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
}

void remove_local_secret_file(std::uint16_t port) { ::unlink(local_secret_path(port).c_str()); }

}  // namespace vantrel::panel
