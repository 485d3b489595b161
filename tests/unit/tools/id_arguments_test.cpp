// Every id argument of every tool is checked before anything is sent: an id that is empty, "."
// or ".." refuses the call in the tool's usual failure form, with no request at the backend (not
// even the refresh of a token that is due) and the working context left as it was. The id
// arguments are read from the tools' published schemas (every argument named like an id), so a
// new tool is covered as soon as it is registered; the few arguments named like ids that never
// stand in a request path are listed below.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mcp/protocol.hpp"
#include "toolkit/tool.hpp"
#include "unit/tools/context/context_scene.hpp"
#include "unit/tools/live_router.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using state::ToolTable;
using toolkit::error_line;

namespace {

using nlohmann::json;

// Arguments named like ids that name no resource in a request path, by tool.
const std::set<std::pair<std::string, std::string>> kNotInAPath = {
    // Values of a request body (or of an upload's form).
    {"connect_platform", "connector_id"},
    {"create_artifact", "artifact_family_id"},
    {"upload_artifact", "artifact_family_id"},
    {"create_effort_from_version", "flow_version_id"},
    {"create_stage_task_template", "template_id"},
    {"create_stage_task_template", "parent_template_id"},
    {"create_stage_task_template", "agent_connector_id"},
    {"update_stage_task_template", "parent_template_id"},
    {"update_stage_task_template", "agent_connector_id"},
    {"link_task_artifact", "artifact_id"},
    {"register_agent_session", "installation_id"},
    {"send_context", "target_stage_id"},
    {"send_context", "target_user_id"},
    {"send_context", "artifact_id"},
    {"send_context", "entire_checkpoint_id"},
    {"handoff_context", "target_stage_id"},
    {"handoff_context", "artifact_id"},
    {"handoff_context", "entire_checkpoint_id"},
    // Query values.
    {"list_deployments", "environment_id"},
    {"list_platform_capabilities", "effort_id"},
    // The caller's own local session id, compared and never sent.
    {"heartbeat_agent_session", "session_id"},
    {"deregister_agent_session", "session_id"},
    {"poll_session_events", "session_id"},
    {"send_context", "session_id"},
    {"handoff_context", "session_id"},
    // The key of the local metrics store.
    {"report_task_metrics", "task_id"},
    {"get_task_metrics", "task_id"},
    // Only written into the answer's web link.
    {"get_component_release", "component_id"},
};

// Ids a tool takes only together with another (one alone has a refusal of its own): each is
// refused with its partner given.
const std::map<std::pair<std::string, std::string>, std::string> kGivenTogether = {
    {{"list_ready_agent_tasks", "stage_id"}, "session_id"},
    {{"list_ready_agent_tasks", "session_id"}, "stage_id"},
    {{"claim_agent_task", "stage_id"}, "session_id"},
    {{"claim_agent_task", "session_id"}, "stage_id"},
};

bool named_like_an_id(const std::string& name) {
    const std::string suffix = "_id";
    return (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) ||
           name.find("_id_") != std::string::npos;
}

// A value of the property's schema.
json sample(const json& property, const json& definitions) {
    if (property.contains("$ref")) {
        const std::string ref = property["$ref"];
        return sample(definitions[ref.substr(ref.rfind('/') + 1)], definitions);
    }
    if (property.contains("enum")) return property["enum"][0];
    if (property.contains("oneOf")) return sample(property["oneOf"][0], definitions);
    const json type = property.value("type", json("string"));
    const std::string first = type.is_array() ? type[0].get<std::string>() : type.get<std::string>();
    if (first == "integer") return 1;
    if (first == "number") return 1.5;
    if (first == "boolean") return false;
    if (first == "array") return json::array();
    if (first == "object") return json::object();
    return "x1";
}

// The tool's one text item, or the protocol error it ends with.
std::string answer_of(testing::ContextScene& scene, const ToolEntry& entry, const json& arguments) {
    try {
        return scene.run(entry, arguments);
    } catch (const mcp::ProtocolError& e) {
        return std::string("protocol error: ") + e.what();
    }
}

// `message` in the form in which the tool answered a call made while signed out, when that answer
// is the sign-in failure; else in the one-line error form (the tool met something else first).
std::string in_failure_form(std::string signed_out, const std::string& message) {
    const std::string sign_in = "\"Not authenticated — run vantrel_login first\"";
    const auto at = signed_out.find(sign_in);
    if (at == std::string::npos) return error_line(message);
    return signed_out.replace(at, sign_in.size(), "\"" + message + "\"");
}

TEST(IdArguments, AreRefusedBeforeAnythingIsSent) {
    const ToolTable router = live_router();
    std::set<std::pair<std::string, std::string>> unused_exceptions = kNotInAPath;
    std::size_t refusals = 0;
    for (const ToolEntry* entry : router.entries()) {
        const json& schema = *entry->definition().input_schema;
        const json properties = schema.value("properties", json::object());
        const json definitions = schema.value("$defs", json::object());
        std::vector<std::string> ids;
        for (const auto& [name, property] : properties.items()) {
            if (!named_like_an_id(name)) continue;
            if (unused_exceptions.erase({entry->name(), name}) != 0) continue;
            ids.push_back(name);
        }
        if (ids.empty()) continue;
        SCOPED_TRACE(entry->name());

        json arguments = json::object();
        for (const std::string& name : schema.value("required", std::vector<std::string>{}))
            arguments[name] = sample(properties[name], definitions);
        testing::ContextScene scene;
        scene.context.write([](state::UserContext& c) {
            c.active_effort_id = "e1";
            c.active_stage_id = "s1";
            c.active_artifact_id = "a1";
        });
        const std::string signed_out = answer_of(scene, *entry, arguments);
        // Due since long ago: asking for the token would send its refresh.
        scene.sign_in("tok-1", "ada@example.com", "ws-1", 1000);
        scene.backend.clear_requests();
        const state::UserContext before = scene.context.get();

        for (const std::string& name : ids) {
            for (const char* id : {"", ".", ".."}) {
                json call = arguments;
                if (auto partner = kGivenTogether.find({entry->name(), name}); partner != kGivenTogether.end())
                    call[partner->second] = "x1";
                call[name] = id;
                EXPECT_EQ(answer_of(scene, *entry, call),
                          in_failure_form(signed_out, "invalid " + name + ": must be a non-empty id"))
                    << name << " = \"" << id << "\"";
                ++refusals;
            }
        }
        EXPECT_EQ(scene.backend.request_count(), 0u);
        EXPECT_TRUE(scene.context.get() == before);
    }
    EXPECT_TRUE(unused_exceptions.empty()) << "listed arguments that no tool has: " << unused_exceptions.size();
    EXPECT_GT(refusals, 0u);
}

}  // namespace
}  // namespace vantrel::tools
