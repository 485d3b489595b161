// The workspace channel against a real Socket.IO server: its payload, its five handlers wired to
// the local artifact channel and the working context, and their order.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/runtime.hpp"
#include "realtime/artifact_events.hpp"
#include "realtime/workspace_channel.hpp"
#include "socketio_client/socket_client.hpp"
#include "state_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/node_peer.hpp"

namespace vantrel::realtime {

using socketio_client::ClientOptions;
using state::ArtifactEvent;

namespace {

using json = nlohmann::json;
using testing::NodePeer;
using namespace std::chrono_literals;

TEST(WorkspaceChannel, FollowsTheWorkspacesArtifactAndStageInputEventsInOrder) {
    std::string why;
    // The test is skipped, with the reason left in why, when no Node peer can be run.
    if (!NodePeer::available(why)) GTEST_SKIP() << why;
    // Capture starts before the connect, so every handler line from then on is kept.
    testing::LogCapture logs("info");
    NodePeer peer;
    auto state = testing::bare_state(peer.url());
    state->user_context.write([](state::UserContext& c) {
        c.active_effort_id = "e1";
        c.active_stage_id = "s1";
        c.active_artifact_id = "a-old";
    });
    // Subscribing before the connect means no publication can be missed.
    auto receiver = state->artifact_events->subscribe();
    BroadcastServices services;
    // Fake services: a fixed token, and a stage list in which s2 is active whatever the effort or
    // workspace.
    services.ensure_valid_token = [](state::AppState&) { return std::string("tok"); };
    services.list_effort_stages = [](state::AppState&, const std::string&, const std::string&,
                                     const std::optional<std::string>&) {
        return std::vector<StageRow>{{"s1", "Design", "done"}, {"s2", "Build", "active"}};
    };
    platform::Runtime runtime;

    auto handle = connect_workspace_socket(runtime, state, "ws-7", services, ClientOptions{});
    peer.wait_for(NodePeer::event("connection"));
    // Waits for the client's first packet of Socket.IO type 0, the connect packet; its payload
    // must carry the workspace id.
    auto connect_packet = peer.wait_for([](const json& r) {
        return r.value("event", "") == "packet" && r["data"].is_string() && r["data"].get<std::string>().rfind("0", 0) == 0;
    });
    EXPECT_EQ(connect_packet["data"], R"(0{"workspace_id":"ws-7"})");

    // Handled strictly in order: the seeded notice still sees stage s1, the broadcast then moves
    // the stage, so the updated notice for s1 logs nothing.
    const json emits[] = {
        {{"cmd", "emit"}, {"name", "artifact:created"}, {"args", {{{"artifact_id", "a1"}, {"effort_id", "e9"}}}}},
        {{"cmd", "emit"}, {"name", "stage:input:seeded"}, {"args", {{{"stage_id", "s1"}, {"artifact_name", "Spec"}}}}},
        {{"cmd", "emit"}, {"name", "artifact:broadcasted"}, {"args", {{{"effort_id", "e1"}, {"artifact_id", "a2"}}}}},
        {{"cmd", "emit"}, {"name", "stage:input:updated"}, {"args", {{{"stage_id", "s1"}}}}},
        {{"cmd", "emit"}, {"name", "artifact:broadcasted"}, {"args", {{{"effort_id", "e2"}, {"artifact_id", "a3"}}}}},
        {{"cmd", "emit"}, {"name", "Artifact:Updated"}, {"args", {{{"artifact_id", "ignored"}}}}},
        {{"cmd", "emit"}, {"name", "artifact:updated"}, {"args", {{{"artifact_id", "a4"}, {"name", "Plan"}}}}},
    };
    // All seven emits are sent at once; the results below only hold if the handlers run them in
    // the order sent.
    for (const auto& e : emits) peer.command(e);

    std::vector<std::string> published;
    // Three publications are expected: the created event, the e1 broadcast and the lowercase
    // updated event. The e2 broadcast has no context to follow, and "Artifact:Updated" does not
    // match a handler, so neither publishes. The wait is bounded at 15 seconds per event.
    while (published.size() < 3) {
        auto got = receiver.recv_for(15s);
        ASSERT_TRUE(got) << "published so far: " << published.size();
        const auto& event = std::get<ArtifactEvent>(*got);
        // Empty members show as adjacent spaces, for example "artifact_created a1 e9  -", where
        // stage_id is empty and name is missing.
        published.push_back(event.event_type + " " + event.artifact_id + " " + event.effort_id + " " + event.stage_id +
                            " " + event.name.value_or("-"));
    }
    EXPECT_EQ(published, (std::vector<std::string>{"artifact_created a1 e9  -", "artifact_broadcasted a2 e1 s2 -",
                                                   "artifact_updated a4   Plan"}));
    // The e1 broadcast moved the stage to s2 and cleared the artifact.
    auto context = state->user_context.get();
    EXPECT_EQ(context.active_stage_id, "s2");
    EXPECT_EQ(context.active_artifact_id, std::nullopt);

    // Only lines containing "socketio: " are kept, so other client logging is left out of the
    // comparison.
    std::vector<std::string> handler_lines;
    for (const auto& line : logs.messages())
        if (line.find("socketio: ") != std::string::npos) handler_lines.push_back(line);
    EXPECT_EQ(handler_lines,
              (std::vector<std::string>{
                  "INFO vantrel_tool::socketio_client: socketio: stage input seeded — upstream canonical available; "
                  "call list_stage_inputs to read it stage_id=s1 source_stage=upstream artifact_name=Spec",
                  "INFO vantrel_tool::socketio_client: socketio: active stage advanced via artifact:broadcasted "
                  "stage_id=s2 stage_name=Some(\"Build\") effort_id=e1"}));
    // No captured line, from the handlers or from elsewhere, contains the workspace id.
    for (const auto& line : logs.messages()) EXPECT_EQ(line.find("ws-7"), std::string::npos) << line;

    // disconnect is expected to report success.
    EXPECT_TRUE(handle->disconnect());
}

}  // namespace
}  // namespace vantrel::realtime
