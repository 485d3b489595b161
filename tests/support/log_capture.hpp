/*
 * Routes the program's log output into a list of lines while one object lives, so tests can look
 * for messages.
 */
#pragma once
// Collects the log lines raised while it lives.

#include <mutex>
#include <string>
#include <vector>

#include "core/log.hpp"

namespace vantrel::testing {

class LogCapture {
public:
    explicit LogCapture(const char* filter = "debug") {
        // The result of log::Filter::parse is dereferenced, so `filter` must be a string that
        // parses.
        log::install_for_testing(*log::Filter::parse(filter), false, &LogCapture::sink, this);
    }
    ~LogCapture() { log::uninstall_for_testing(); }

    std::vector<std::string> lines() const {
        // Returns a copy taken under the lock, so callers can iterate over it while the sink keeps
        // adding lines.
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Each line from its level on, without the time stamp ("INFO vantrel_tool::...: message k=v").
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            // Drops everything up to the first space, then any further spaces: "T1   INFO x: m"
            // becomes "INFO x: m", and a line with no space is kept whole.
            auto space = line.find(' ');
            std::string rest = space == std::string::npos ? line : line.substr(space + 1);
            rest.erase(0, rest.find_first_not_of(' '));
            out.push_back(std::move(rest));
        }
        return out;
    }
    bool contains(const std::string& text) const {
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::size_t count(const std::string& text) const {
        // Counts lines that contain `text`, not occurrences: a line that holds it twice counts
        // once.
        std::size_t n = 0;
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }

private:
    static void sink(std::string_view line, void* user) {
        auto* self = static_cast<LogCapture*>(user);
        // The lock guards `lines_` against lines() reading it while a line is added.
        std::lock_guard lock(self->mutex_);
        self->lines_.emplace_back(line);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace vantrel::testing
