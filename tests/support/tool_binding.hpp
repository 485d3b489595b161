#pragma once
// A fixture that runs tools' bindings the way a call reaches them (a ToolCall on a server value
// over a fresh state), to check how arguments decode.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/instances.hpp"
#include "support/app_state.hpp"
#include "support/temp_dir.hpp"
#include "toolkit/tool_call.hpp"

namespace vantrel::testing {

class ToolBindingTest : public ::testing::Test {
protected:
    // Runs the entry's binding; the protocol error's message when the arguments do not decode
    // (its code must be -32602; a tool that answers them with its failure text gives the message
    // behind "-32602: " in it), nothing when the body ran. Bodies that decode reach only local
    // work or stop at the missing sign-in.
    std::optional<std::string> decode_failure(const state::ToolEntry& entry, const nlohmann::json* arguments);
    std::optional<std::string> decode_failure(const state::ToolEntry& entry, const nlohmann::json& arguments) {
        return decode_failure(entry, &arguments);
    }
    std::optional<std::string> decode_failure(const state::ToolEntry& entry, std::string_view arguments) {
        const nlohmann::json parsed = nlohmann::json::parse(arguments);
        return decode_failure(entry, &parsed);
    }

    // Runs the entry's binding with `arguments` (JSON text) and returns its one text item.
    std::string run(const state::ToolEntry& entry, std::string_view arguments);

    struct Case {
        std::string_view arguments;
        const char* failure;  // the decoder's message after the common prefix; nullptr: decodes
    };
    void expect_cases(const state::ToolEntry& entry, const std::vector<Case>& cases);

    TempDir dir;
    state::SharedState state = make_app_state(dir);
    state::VantrelServer server = server::make_stdio_server_instance(state);
};

}  // namespace vantrel::testing
