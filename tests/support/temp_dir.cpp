/*
 * Creates a uniquely named folder under VANTREL_TEST_TMP, or under /tmp when that variable is
 * unset or empty, writes files into it, and removes it recursively on destruction.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace vantrel::testing {

TempDir::TempDir() {
    const char* base = std::getenv("VANTREL_TEST_TMP");
    std::filesystem::path root = base != nullptr && base[0] != '\0' ? base : "/tmp";
    std::filesystem::create_directories(root);
    std::string pattern = (root / "vantrel-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the pattern.
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed under " + root.string());
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are added back first so a folder a test made unreadable or unwritable can
    // still be removed. The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
    auto target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out << content;
}

}  // namespace vantrel::testing
