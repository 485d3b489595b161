#pragma once
// The process entry and the start-up sequence.

#include <string>
#include <vector>

namespace vantrel::platform {
class Runtime;
}

namespace vantrel::app {

// Runs the whole program for `args` (the program's name first) and returns the exit status:
// 0 on success, 1 when start-up or serving fails ("Error: " and the report on standard error),
// 101 when the runtime cannot be built.
int run_main(const std::vector<std::string>& args);

// The start-up sequence on the runtime; throws vantrel::Error on a fatal step.
void async_main(const std::vector<std::string>& args, platform::Runtime& runtime);

// A fresh version-4 UUID from the system's random source, 36 lower-case characters: the local
// secret of AppState.
std::string generate_local_secret();

}  // namespace vantrel::app
