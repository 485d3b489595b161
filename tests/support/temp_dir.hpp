#pragma once
// A fresh folder for one test (used as APPDATA), removed with everything in it afterwards.

#include <filesystem>
#include <string>

namespace vantrel::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // The path of `relative` below the folder.
    std::string file(const std::string& relative) const { return (path_ / relative).string(); }
    // Writes `content` to `relative` below the folder, creating the folders on the way.
    void write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path path_;
};

}  // namespace vantrel::testing
