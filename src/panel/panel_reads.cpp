/*
 * Serves the panel's backend-relaying routes, each wrapped in relay(), and the helpers they share.
 * Efforts are listed and then marked in_review from a pending-reviews request whose failure only
 * unmarks them; stages needing review get gate fields fetched from their tasks. Upload and
 * approval bodies are checked before relay runs, so a bad body is refused 400 without securing a
 * token.
 */
#include "panel/panel_reads.hpp"

#include <nlohmann/json.hpp>

#include <unordered_map>
#include <utility>
#include <variant>

#include "api/artifacts.hpp"
#include "api/jwt.hpp"
#include "api/tasks.hpp"
#include "api/workspaces.hpp"
#include "core/log.hpp"
#include "http_server/json_body.hpp"
#include "http_server/query.hpp"
#include "panel/panel_answers.hpp"
#include "platform/unicode_text.hpp"
#include "socketio_client/codec.hpp"
#include "state/token_freshness.hpp"
#include "toolkit/answer.hpp"

namespace vantrel::panel {

using http_server::QueryPairs;
using http_server::Request;
using http_server::Response;
using http_server::parse_query;
using http_server::read_json_body;
using http_server::read_json_record;

namespace {

constexpr std::string_view kTarget = "vantrel_tool::http_server";

// Absent text is blank, and so is text that trims to nothing under Unicode trimming, such as "  ".
bool is_blank(const std::optional<std::string>& text) { return !text || platform::trim_unicode(*text).empty(); }

bool has_gate_status(const std::optional<std::vector<api::StageTaskSummary>>& tasks) {
    if (!tasks) return false;
    for (const auto& t : *tasks)
        if (t.integrity_gate_status) return true;
    return false;
}

using GateMap = std::unordered_map<std::string, std::pair<bool, std::optional<std::string>>>;

// Only summaries whose id has a fetched task change; for those both fields are overwritten, so a
// task without a status clears any status the summary had.
void apply_gates(const GateMap& gates, std::optional<std::vector<api::StageTaskSummary>>& tasks) {
    if (!tasks) return;
    for (auto& summary : *tasks) {
        auto it = gates.find(summary.id);
        if (it == gates.end()) continue;
        summary.integrity_gate_required = it->second.first;
        summary.integrity_gate_status = it->second.second;
    }
}

// Standard base64 as written canonically: padded to a multiple of four, no blanks, no other
// alphabet, the unused bits of the last character zero.
std::optional<std::string> decode_strict_base64(const std::string& text) {
    std::optional<std::string> bytes = socketio_client::codec::base64_decode(text);
    // Round-tripping keeps only the canonical encoding: "YQ==" passes, while "YQ" or "YR==", even
    // if the decoder accepts them, re-encode to "YQ==" and are refused.
    if (!bytes || socketio_client::codec::base64_encode(*bytes) != text) return std::nullopt;
    return bytes;
}

// The pointer refers into `body` and is valid only while it lives; a non-object body, a missing
// member or a non-string value all give null.
const std::string* string_member(const nlohmann::json& body, const char* name) {
    if (!body.is_object()) return nullptr;
    auto it = body.find(name);
    if (it == body.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

}  // namespace

void collect_pending_review_effort_ids(std::vector<api::PendingReviewArtifact> reviews,
                                       std::unordered_set<std::string>& ids) {
    for (auto& review : reviews)
        if (review.effort_id) ids.insert(std::move(*review.effort_id));
}

std::vector<PanelEffortRow> collect_panel_effort_rows(std::vector<api::EffortSummary> efforts,
                                                      const std::unordered_set<std::string>& in_review) {
    std::vector<PanelEffortRow> rows;
    rows.reserve(efforts.size());
    for (auto& effort : efforts) {
        bool marked = in_review.count(effort.id) > 0;
        rows.push_back(PanelEffortRow{marked, std::move(effort)});
    }
    return rows;
}

// ordered_json keeps "in_review" ahead of the members serialize_effort_summary adds.
std::string write_panel_effort_rows(const std::vector<PanelEffortRow>& rows) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& row : rows) {
        nlohmann::ordered_json object = {{"in_review", row.in_review}};
        api::serialize_effort_summary(object, row.effort);
        list.push_back(std::move(object));
    }
    return serde::to_text(list);
}

void enrich_stage_task_gates(const state::AppState& state, const api::Auth& auth,
                             std::vector<api::StageSummary>& stages) {
    for (auto& stage : stages) {
        // An absent review flag counts as false. A stage whose current or open task list already
        // shows a status is left alone, so only the remaining stages cost a request each.
        if (!stage.review_required.value_or(false)) continue;
        if (has_gate_status(stage.tasks) || has_gate_status(stage.open_tasks)) continue;
        std::vector<api::Task> tasks;
        try {
            tasks = api::fetch_stage_tasks(state.api_client, auth, stage.id);
        } catch (const std::exception& e) {
            std::string error = e.what();
            // Every exception is caught so one stage's failure leaves the others enriched; a
            // ClientError is logged with its text() instead of what().
            if (const auto* client_error = dynamic_cast<const api::ClientError*>(&e)) error = client_error->text();
            log::warn(kTarget, "stage task gate enrichment failed; review gate will not be approvable from the panel",
                      {{"error", error}, {"stage_id", stage.id}});
            continue;
        }
        GateMap gates;
        for (auto& task : tasks) gates[task.id] = {task.integrity_gate_required, std::move(task.integrity_gate_status)};
        if (gates.empty()) continue;
        apply_gates(gates, stage.tasks);
        apply_gates(gates, stage.open_tasks);
    }
}

std::string choose_reviewer_name(state::AppState& state, const std::string& token) {
    std::optional<std::string> stored = state.auth_tokens.read([](const std::optional<db::StoredAuthTokens>& login) {
        if (!login) return std::optional<std::string>();
        // A present e-mail is preferred over the user id even when blank, and a blank e-mail is
        // then skipped below without falling back to the user id.
        return login->user_email ? login->user_email : login->user_id;
    }, state::stop_waiting_when_cancelled);
    api::JwtClaims claims;
    // A token whose claims cannot be decoded leaves them empty instead of failing the approval.
    try {
        claims = api::decode_jwt_claims(token);
    } catch (const std::exception&) {
    }
    // The first non-blank candidate is returned as stored, untrimmed, in the order e-mail claim,
    // subject claim, stored login.
    for (const auto* candidate : {&claims.email, &claims.sub, &stored})
        if (!is_blank(*candidate)) return **candidate;
    return "a reviewer";
}

std::string gate_approval_justification(const std::string& reviewer, const std::optional<std::string>& note) {
    std::string text = "Approved from Vantrel status panel by " + reviewer;
    // Example: reviewer "a@b" and note "  ok " give "Approved from Vantrel status panel by a@b:
    // ok"; a blank note adds nothing.
    if (!is_blank(note)) text += ": " + platform::trim_unicode(*note);
    return text;
}

Response get_panel_members(state::AppState& state) {
    return relay(state, [&](const PanelAuth& panel) {
        // Without an active workspace the list is empty and the backend is not asked, though the
        // token was already secured.
        if (!panel.auth.workspace_id) return Response::json(200, "[]");
        return json_answer(200,
                           api::api_list_workspace_users(state.api_client, panel.token, *panel.auth.workspace_id).users);
    });
}

Response get_panel_efforts(state::AppState& state, const Request& request) {
    // The query is checked before relay, so a second "status" is refused with 400 plain text
    // without securing a token; pairs with other names are ignored.
    QueryPairs query = parse_query(request.query);
    std::optional<std::string> status;
    for (const auto& [name, value] : query) {
        if (name != "status") continue;
        if (status) return Response::text(400, "Failed to deserialize query string: duplicate field `status`");
        status = value;
    }
    return relay(state, [&](const PanelAuth& panel) {
        std::vector<api::EffortSummary> efforts =
            api::api_list_efforts(state.api_client, panel.auth, toolkit::normalize_status_filter(status));
        std::vector<api::PendingReviewArtifact> reviews;
        // Only a ClientError from the pending-reviews request is tolerated, leaving every row
        // unmarked; a failure of the efforts request itself still ends in relay's 500.
        try {
            reviews = api::api_list_pending_reviews(state.api_client, panel.auth);
        } catch (const api::ClientError& e) {
            log::warn(kTarget, "pending-reviews fetch failed; panel /efforts in_review degraded to false",
                      {{"error", e.text()}});
        }
        std::unordered_set<std::string> in_review;
        collect_pending_review_effort_ids(std::move(reviews), in_review);
        return Response::json(200, write_panel_effort_rows(collect_panel_effort_rows(std::move(efforts), in_review)));
    });
}

Response get_panel_effort_stages(state::AppState& state, const std::string& effort_id) {
    return relay(state, [&](const PanelAuth& panel) {
        std::vector<api::StageSummary> stages = api::api_list_effort_stages(state.api_client, panel.auth, effort_id);
        enrich_stage_task_gates(state, panel.auth, stages);
        return json_answer(200, stages);
    });
}

Response get_panel_stage_artifacts(state::AppState& state, const std::string& effort_id, const std::string& stage_id) {
    return relay(state, [&](const PanelAuth& panel) {
        return json_answer(200, api::api_list_stage_artifacts(state.api_client, panel.auth, effort_id, stage_id));
    });
}

Response get_panel_artifact(state::AppState& state, const std::string& effort_id, const std::string& stage_id,
                            const std::string& artifact_id) {
    return relay(state, [&](const PanelAuth& panel) {
        return json_answer(200,
                           api::api_get_stage_artifact(state.api_client, panel.auth, effort_id, stage_id, artifact_id));
    });
}

Response panel_artifact_history(state::AppState& state, const std::string& effort_id, const std::string& stage_id,
                                const std::string& family_id) {
    return relay(state, [&](const PanelAuth& panel) {
        return json_answer(200,
                           api::api_list_artifact_versions(state.api_client, panel.auth, effort_id, stage_id, family_id));
    });
}

Response panel_artifact_upload(state::AppState& state, const std::string& effort_id, const std::string& stage_id,
                               const Request& request) {
    auto read = read_json_body(request);
    // read_json_body yields either the refusal to send back or the parsed JSON.
    if (auto* refusal = std::get_if<Response>(&read)) return std::move(*refusal);
    const nlohmann::json& body = std::get<nlohmann::json>(read);

    // Checks run name, content, then base64, each refused with 400; a mime_type that is missing or
    // not a string becomes application/octet-stream.
    const std::string* name = string_member(body, "name");
    if (!name) return error_answer(400, "missing name");
    const std::string* mime_type = string_member(body, "mime_type");
    const std::string* content = string_member(body, "content_b64");
    if (!content) return error_answer(400, "missing content_b64");
    std::optional<std::string> bytes = decode_strict_base64(*content);
    if (!bytes) return error_answer(400, "invalid base64");

    // The given name serves as both artifact and file name; family and canonical flag stay unset.
    api::UploadArtifactForm form{.name = *name,
                                 .file_bytes = std::move(*bytes),
                                 .file_name = *name,
                                 .mime_type = mime_type ? *mime_type : "application/octet-stream",
                                 .artifact_family_id = std::nullopt,
                                 .is_canonical = std::nullopt};
    return relay(state, [&](const PanelAuth& panel) {
        return json_answer(201, api::api_upload_artifact(state.api_client, panel.auth, effort_id, stage_id, form));
    });
}

Response panel_approve_integrity_gate(state::AppState& state, const std::string& task_id, const Request& request) {
    auto body = read_json_record<ApproveGateBody>(request);
    if (auto* refusal = std::get_if<Response>(&body)) return std::move(*refusal);
    const std::optional<std::string>& note = std::get<ApproveGateBody>(body).note;
    return relay(state, [&](const PanelAuth& panel) {
        // choose_reviewer_name runs inside relay, so its stopped ClientError is answered 500 and
        // no approval is posted.
        std::string justification = gate_approval_justification(choose_reviewer_name(state, panel.token), note);
        api::post_gate_approval(state.api_client, panel.auth, task_id, justification);
        // Success is answered {"ok":true} once post_gate_approval returns without throwing.
        return ok_answer();
    });
}

}  // namespace vantrel::panel
