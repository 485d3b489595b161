// The program with more tool calls waiting on a backend that does not answer than its pool for
// blocking work ever had threads: every call reaches the backend, and the answers that never
// wait on it (ping, tools/list, get_context, the panel's /health) come while all of them are
// still held. Once the backend answers, every held call is answered too.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "support/fake_backend.hpp"
#include "support/http_client.hpp"
#include "support/http_mcp_server.hpp"
#include "support/mcp_driver.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::server {
namespace {

using nlohmann::json;
using testing::FakeBackend;
using testing::FakeReply;

constexpr int kHeld = 100;
// Long enough that no held call ends by the program's time-out or the test's wait.
constexpr auto kPatience = std::chrono::minutes(5);

// A signed-in program in a workspace whose backend holds every read of effort e1.
struct Scene {
    Scene() {
        db::Connection connection = db::open_database(dir.file("vantrel-tool/state.db"));
        db::save_auth_tokens(connection, db::StoredAuthTokens{"tok", "refresh", 4'000'000'000, "ada@example.com", "u-1"},
                             std::string("ws-1"));
        FakeReply held = FakeReply::json(R"({"id":"e1","name":"Held","status":"active","is_done":false})");
        held.held = true;
        backend.on("GET", "/api/efforts/e1", held);
    }
    ~Scene() { backend.release_held(); }

    std::map<std::string, std::string> env() const {
        return {{"APPDATA", dir.str()},
                {"NO_COLOR", "1"},
                {"VANTREL_POSTHOG_API_KEY", ""},
                {"VANTREL_API_BASE_URL", backend.base_url()},
                {"VANTREL_REQUEST_TIMEOUT_SECONDS", "600"},
                {"PATH", std::getenv("PATH")}};
    }

    testing::TempDir dir;
    FakeBackend backend;
};

const json kReadEffort = {{"name", "get_effort"}, {"arguments", {{"effort_id", "e1"}}}};
const json kGetContext = {{"name", "get_context"}, {"arguments", json::object()}};

// The local answers asked for while the calls are held, with what each result must hold.
struct Local {
    const char* method;
    json params;
    const char* in_result;
};
const Local kLocal[] = {
    {"ping", json::object(), "{}"},
    {"tools/list", json::object(), R"("name":"get_effort")"},
    {"tools/call", kGetContext, "active_effort_id"},
};

TEST(BlockedBackend, LocalAnswersOverHttpComeWhileEveryCallIsHeld) {
    Scene scene;
    testing::HttpMcpServer server(scene.env(), VANTREL_TOOL_BINARY);
    const std::string busy = server.open_session();
    std::vector<std::future<json>> held;
    for (int i = 0; i < kHeld; ++i) {
        held.push_back(std::async(std::launch::async, [&] {
            return server.call_tool(busy, "get_effort", kReadEffort["arguments"], kPatience);
        }));
    }
    ASSERT_TRUE(scene.backend.wait_for_held(kHeld, kPatience)) << scene.backend.held_count() << " reads reached the backend";

    const std::string other = server.open_session();
    int id = 10;
    for (const Local& local : kLocal) {
        SCOPED_TRACE(local.method);
        auto reply = server.post({{"jsonrpc", "2.0"}, {"id", ++id}, {"method", local.method}, {"params", local.params}}, other);
        ASSERT_EQ(reply.status, 200u);
        EXPECT_NE(json::parse(reply.body)["result"].dump().find(local.in_result), std::string::npos) << reply.body;
    }
    auto health = testing::http(server.port, testing::HttpCall{"GET", "/health"});
    EXPECT_EQ(health.status, 200u);
    EXPECT_EQ(scene.backend.held_count(), static_cast<std::size_t>(kHeld)) << "a held call was let go";

    scene.backend.release_held();
    for (auto& call : held) {
        json answer = call.get();
        EXPECT_NE(answer["result"]["content"][0]["text"].get<std::string>().find("\"Held\""), std::string::npos) << answer;
    }
}

TEST(BlockedBackend, LocalAnswersOverStandardInputComeWhileEveryCallIsHeld) {
    Scene scene;
    testing::McpStdioDriver driver(scene.env(), VANTREL_TOOL_BINARY);
    driver.initialize();
    std::vector<std::int64_t> held;
    for (int i = 0; i < kHeld; ++i) held.push_back(driver.send_request("tools/call", kReadEffort));
    ASSERT_TRUE(scene.backend.wait_for_held(kHeld, kPatience)) << scene.backend.held_count() << " reads reached the backend";

    for (const Local& local : kLocal) {
        SCOPED_TRACE(local.method);
        json answer = driver.request(local.method, local.params);
        EXPECT_NE(answer["result"].dump().find(local.in_result), std::string::npos) << answer;
    }
    EXPECT_EQ(scene.backend.held_count(), static_cast<std::size_t>(kHeld)) << "a held call was let go";

    scene.backend.release_held();
    for (std::int64_t id : held) {
        auto answer = driver.answer_to(id, kPatience);
        ASSERT_TRUE(answer) << id;
        EXPECT_NE((*answer)["result"]["content"][0]["text"].get<std::string>().find("\"Held\""), std::string::npos) << *answer;
    }
}

}  // namespace
}  // namespace vantrel::server
