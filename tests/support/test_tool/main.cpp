// vantrel-tool with the test tools registered: the program the process and end-to-end tests
// drive. The shipped program has no way to add tools.

#include <string>
#include <vector>

#include "app/startup.hpp"
#include "state/tool_table.hpp"
#include "support/test_tools.hpp"

int main(int argc, char** argv) {
    vantrel::state::set_extra_tools([](vantrel::state::ToolTable& table) { vantrel::testing::register_test_tools(table); });
    std::vector<std::string> args(argv, argv + argc);
    return vantrel::app::run_main(args);
}
