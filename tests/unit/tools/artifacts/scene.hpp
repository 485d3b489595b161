#pragma once
// The scene of the artifact tool tests: the working-context scene signed in to workspace ws-1
// with effort e1 and stage s1 active, and readers of what the backend was sent.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/fake_backend.hpp"
#include "unit/tools/context/context_scene.hpp"

namespace vantrel::testing {

// A version as the backend answers a write.
inline std::string artifact_reply(const std::string& id, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","name":"Spec","artifact_kind":"inline_text","is_canonical":true)" + extra + "}";
}

struct ArtifactScene : ContextScene {
    ArtifactScene() {
        sign_in("tok", "ada@example.com", "ws-1");
        context.write([](state::UserContext& c) {
            c.active_effort_id = "e1";
            c.active_stage_id = "s1";
        });
    }
    void no_context() {
        context.write([](state::UserContext& c) { c = state::UserContext{}; });
    }
    std::vector<RecordedRequest> sent(const std::string& method, const std::string& path) {
        std::vector<RecordedRequest> out;
        for (auto& r : backend.requests())
            if (r.method == method && r.path == path) out.push_back(r);
        return out;
    }
    std::optional<std::string> active_artifact() {
        return context.read([](const state::UserContext& c) { return c.active_artifact_id; });
    }
};

}  // namespace vantrel::testing
