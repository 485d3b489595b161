#pragma once
// The frame of a tool that answers from the backend: the access token (refreshed when due), the
// active workspace id copied out of its lock for the calls scoped by it, the backend call, and
// the answer written as pretty JSON, or the one-line form {"error": "…"} when the token, the
// backend or an id that cannot name a backend resource fails the call. No lock is held across
// a backend call.
//
//     ToolResult do_get_deployment(ToolCall& call, const GetDeploymentInput& input) {
//         return answer([&] {
//             return api::api_get_deployment(call.state().api_client, backend_auth(call.state()),
//                                            input.deployment_id);
//         });
//     }

#include <string>
#include <string_view>
#include <utility>

#include "api/client.hpp"
#include "serde/write.hpp"
#include "state/app_state.hpp"
#include "toolkit/backend_auth.hpp"
#include "toolkit/tool.hpp"

namespace vantrel::tools {

// The configured base URL with every trailing "/" removed: the start of the web links. (Requests
// go to the base as configured.)
std::string_view web_base(const app::AppState& state);

// Runs `work` and answers the record it returns as pretty JSON. A ClientError, or an id refused
// before any request, answers the error form with its text instead.
template <class Work>
ToolResult answer(Work&& work) {
    std::string text;
    try {
        text = serde::to_text(std::forward<Work>(work)(), serde::Style::Pretty);
    } catch (const api::ClientError& e) {
        text = error_line(e.text());
    } catch (const api::InvalidId& e) {
        text = error_line(e.what());
    }
    return ToolResult::text(std::move(text));
}

}  // namespace vantrel::tools
