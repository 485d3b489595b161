#pragma once
// The general error of start-up and local work: a message with the chain of lower-level causes
// beneath it, printed by main as "Error: " and the message, then "Caused by:" and the causes.

#include <exception>
#include <string>
#include <vector>

namespace vantrel {

class Error : public std::exception {
public:
    explicit Error(std::string message);

    // An error whose text is `context`, with `cause` (and the causes beneath it) kept below it.
    static Error with_context(std::string context, const Error& cause);
    static Error with_context(std::string context, std::string cause_message);

    const char* what() const noexcept override { return chain_.front().c_str(); }
    const std::string& message() const noexcept { return chain_.front(); }
    // The causes beneath the message, outermost first (empty when there are none).
    std::vector<std::string> causes() const;

    // The whole report: the message, then a blank line, "Caused by:" and each cause, on one line
    // each, indented four blanks when there is one and numbered from 0 in five columns otherwise.
    std::string report() const;

private:
    Error() = default;
    std::vector<std::string> chain_;
};

}  // namespace vantrel
