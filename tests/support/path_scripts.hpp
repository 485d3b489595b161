#pragma once
// Stand-in programs on PATH: a folder of scripts put first on PATH for as long as it lives.

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.hpp"

namespace vantrel::testing {

class PathScripts {
public:
    // PATH becomes the folder followed by the system folders only, so a program installed on
    // the developer's machine never stands in for a missing one.
    PathScripts() {
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        ::setenv("PATH", (dir_.str() + ":/usr/bin:/bin").c_str(), 1);
    }
    ~PathScripts() { ::setenv("PATH", saved_.c_str(), 1); }
    PathScripts(const PathScripts&) = delete;
    PathScripts& operator=(const PathScripts&) = delete;

    void add(const std::string& name, const std::string& script) {
        dir_.write(name, script);
        ::chmod(dir_.file(name).c_str(), 0755);
    }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
    std::string saved_;
};

}  // namespace vantrel::testing
