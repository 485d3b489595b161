#pragma once
// ToolError: a tool's own failure, whose text the agent reads in the tool's error form
// {"error": "<text>"}. Thrown by tool bodies and the helpers they share; the tool binding turns
// it (and a ClientError, or an id refused as a path segment) into that result.

#include <stdexcept>
#include <string>

namespace vantrel::toolkit {

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& text) : std::runtime_error(text), text_(text) {}

    // The whole text, a NUL inside it included (what() ends at the first one).
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

}  // namespace vantrel::toolkit
