/*
 * Compares the way one tool entry is listed with a stored golden JSON file from the source tree's
 * tests/golden/tools folder, reporting a missing file or a difference as a test failure.
 */
#include "support/golden_tools.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "serde/write.hpp"
#include "state/tool_list.hpp"

namespace vantrel::testing {

std::string listed_form(const state::ToolEntry& entry) {
    state::ToolTable table;
    table.add_entry(entry);
    auto listed = state::list_live_tools(table);
    auto shown = state::filter_listed_tools(listed);
    // When the filter hides the entry, the unfiltered listing is used, so hidden tools still get
    // text to compare.
    std::string text = state::tools_list_json(shown.empty() ? listed : shown);
    auto document = nlohmann::ordered_json::parse(text);
    // ordered_json keeps the key order of the listing; the added newline matches a golden file
    // that ends in one.
    return serde::to_text(document["tools"][0], serde::Style::Pretty) + "\n";
}

std::optional<std::string> golden_tool_text(const std::string& tool_name) {
    // Binary mode keeps the file's bytes as stored, so the comparison is byte for byte.
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/tests/golden/tools/" + tool_name + ".json", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

void expect_matches_golden(const state::ToolEntry& entry) {
    auto golden = golden_tool_text(entry.name());
    if (!golden) {
        ADD_FAILURE() << "no golden file for " << entry.name();
        return;
    }
    EXPECT_EQ(listed_form(entry), *golden) << "tool " << entry.name();
}

}  // namespace vantrel::testing
