#pragma once
// How the protocol layer runs work on a worker thread.

#include <functional>

namespace vantrel::mcp {

// Runs a piece of work on a worker thread.
using Executor = std::function<void(std::function<void()>)>;

}  // namespace vantrel::mcp
