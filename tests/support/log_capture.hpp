#pragma once
// Collects the log lines written while it lives (plain, no colour), instead of standard error.

#include <string>
#include <string_view>
#include <vector>

#include "app/log.hpp"

namespace vantrel::testing {

class LogCapture {
public:
    explicit LogCapture(log::Filter filter = log::Filter::info()) {
        log::install_for_testing(std::move(filter), false, &LogCapture::sink, &lines_);
    }
    ~LogCapture() { log::uninstall_for_testing(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }

private:
    static void sink(std::string_view line, void* user) {
        static_cast<std::vector<std::string>*>(user)->emplace_back(line);
    }
    std::vector<std::string> lines_;
};

}  // namespace vantrel::testing
