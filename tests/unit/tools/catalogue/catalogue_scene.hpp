#pragma once
// The scene of the catalogue tool tests: the built program over standard input and output, with
// the fake backend as its configured backend and, when asked, a stored sign-in (and an active
// workspace) in its database before it starts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "support/fake_backend.hpp"
#include "support/mcp_driver.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::testing {

enum class Login { SignedOut, SignedIn, InWorkspace };

inline constexpr const char* kToken = "tok-catalogue";
inline constexpr const char* kWorkspace = "ws-1";

class CatalogueScene {
public:
    // `base_suffix` is appended to the fake backend's address in the configured base URL; the
    // stored access token expires at `expires_at` (Unix seconds).
    explicit CatalogueScene(Login login, const std::string& base_suffix = "", std::int64_t expires_at = 4'000'000'000) {
        if (login != Login::SignedOut) {
            db::Connection connection = db::open_database(dir_.file("vantrel-tool/state.db"));
            db::save_auth_tokens(connection, db::StoredAuthTokens{kToken, "refresh", expires_at, "ada@example.com", "u-1"},
                                 login == Login::InWorkspace ? std::optional<std::string>(kWorkspace) : std::nullopt);
        }
        driver_.emplace(std::map<std::string, std::string>{{"APPDATA", dir_.str()},
                                                           {"NO_COLOR", "1"},
                                                           {"VANTREL_POSTHOG_API_KEY", ""},
                                                           {"VANTREL_API_BASE_URL", backend.base_url() + base_suffix},
                                                           {"PATH", std::getenv("PATH")}},
                        VANTREL_TOOL_BINARY);
        driver_->initialize();
    }

    // The whole answer of a tools/call.
    nlohmann::json call(const std::string& tool, const std::string& arguments) {
        return driver_->request("tools/call", {{"name", tool}, {"arguments", nlohmann::json::parse(arguments)}});
    }

    // The one text item of a successful tool result; the answer itself when it is not one.
    std::string text(const std::string& tool, const std::string& arguments) {
        nlohmann::json answer = call(tool, arguments);
        if (!answer.contains("result")) return answer.dump();
        const nlohmann::json& result = answer["result"];
        EXPECT_EQ(result["isError"], false) << tool;
        EXPECT_EQ(result["content"].size(), 1u) << tool;
        return result["content"][0]["text"].get<std::string>();
    }

    // The requests that reached the backend's API (the workspace channel's attempts left out).
    std::vector<RecordedRequest> api_requests() const {
        std::vector<RecordedRequest> seen;
        for (auto& r : backend.requests())
            if (r.path.find("/api/") != std::string::npos) seen.push_back(std::move(r));
        return seen;
    }

    std::string err() { return driver_->child().err(); }
    bool wait_for_err(const std::string& text) { return driver_->child().wait_for_err(text); }

    FakeBackend backend;

private:
    TempDir dir_;
    std::optional<McpStdioDriver> driver_;
};

// `text` with every "{base}" replaced by `base`.
inline std::string with_base(std::string text, const std::string& base) {
    for (std::size_t at = text.find("{base}"); at != std::string::npos; at = text.find("{base}", at + base.size()))
        text.replace(at, 6, base);
    return text;
}

}  // namespace vantrel::testing
