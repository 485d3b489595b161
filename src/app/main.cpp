// vantrel-tool: a local MCP server for the Vantrel release-train service.

#include <string>
#include <vector>

#include "app/startup.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return vantrel::app::run_main(args);
}
