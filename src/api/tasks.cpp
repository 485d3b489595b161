/*
 * Reads and writes the integrity gate of a task, and wraps each task call of the backend in one
 * function. parse_integrity_gate_context decodes a body twice: a strict pass fills the described
 * members, then a generic JSON pass copies each policy check result's unnamed members into its
 * `extra`. integrity_gate_value reverses this by writing the described members first and then
 * appending each `extra`. The other calls build their path from named ids and go through the
 * shared request helpers. post_task_claim builds its request by hand so that a 204 can be told
 * apart from a 200.
 */
#include "api/tasks.hpp"

#include <algorithm>

#include "api/bodies.hpp"
#include "serde/decode.hpp"

namespace vantrel::api {
namespace {

// True when `key` is one of the members PolicyCheckResult names itself.
bool is_named_result_member(const std::string& key) {
    // PolicyCheckResult describes only policy_id, status and summary, so `extra` is never a name
    // here and this is true only for those three keys.
    const auto& fields = serde::description_of<PolicyCheckResult>().fields;
    return std::any_of(fields.begin(), fields.end(), [&](const serde::FieldDesc& f) { return f.name == key; });
}

// The first byte after leading blanks, or '\0' for none.
char first_significant(std::string_view text) {
    // For example, "  \n{...}" gives '{' and an all-blank or empty text gives '\0'.
    const auto at = text.find_first_not_of(" \t\r\n");
    return at == std::string_view::npos ? '\0' : text[at];
}

// Turns a decoding failure into the same NetworkError the other calls raise for an undecodable
// body; any other exception passes through unchanged.
template <class T>
T decode_with(T (*parse)(std::string_view), std::string_view body) {
    try {
        return parse(body);
    } catch (const serde::DecodeError&) {
        throw ClientError::network_error("error decoding response body");
    }
}

}  // namespace

IntegrityGateContext parse_integrity_gate_context(std::string_view body) {
    // The strict pass settles every rule of the named members; the generic pass only collects the
    // members of each result that the record does not name.
    IntegrityGateContext gate = serde::from_text<IntegrityGateContext>(body);
    // This runs after the strict pass has succeeded, so a malformed body reports the strict pass's
    // own error first; a body the record decoder accepted in sequence form is refused here.
    if (first_significant(body) != '{') {
        throw serde::DecodeError("invalid type: sequence, expected struct IntegrityGateContext");
    }
    // With no results there is no `extra` to fill, so the body is not parsed a second time.
    if (gate.policy_check_results.empty()) return gate;
    const nlohmann::json whole = serde::parse_json(body);
    // The strict pass produced a non-empty list, so this member exists and is an array whose
    // elements line up by index with gate.policy_check_results.
    const nlohmann::json& results = whole.at("policy_check_results");
    for (std::size_t i = 0; i < results.size(); ++i) {
        const nlohmann::json& element = results[i];
        // The strict pass may accept a result written as a sequence, but such a result has no keys
        // to collect, so it is refused.
        if (!element.is_object()) throw serde::DecodeError("invalid type: sequence, expected struct PolicyCheckResult");
        nlohmann::json& extra = gate.policy_check_results[i].extra;
        for (const auto& [key, value] : element.items()) {
            // For example, {"policy_id":"p","score":3} leaves only "score":3 in `extra`.
            if (!is_named_result_member(key)) extra[key] = value;
        }
    }
    return gate;
}

nlohmann::ordered_json integrity_gate_value(const IntegrityGateContext& gate) {
    nlohmann::ordered_json out;
    // Writes the eight described members; `extra` is not described, so at this point each result
    // holds only its three named members.
    serde::to_value(out, gate);
    nlohmann::ordered_json& results = out["policy_check_results"];
    for (std::size_t i = 0; i < gate.policy_check_results.size(); ++i) {
        for (const auto& [key, value] : gate.policy_check_results[i].extra.items()) {
            // The ordered value keeps insertion order, so `extra` members land after the named
            // three. Because nlohmann::json keeps object keys sorted, they come in key order:
            // {"b":1,"a":2} is written as "a" then "b". A key in `extra` that matches a named
            // member replaces that member's value where it already stands.
            results[i][key] = nlohmann::ordered_json(value);
        }
    }
    return out;
}

std::string write_integrity_gate(const IntegrityGateContext& gate, serde::Style style) {
    return serde::to_text(integrity_gate_value(gate), style);
}

std::vector<Task> fetch_stage_tasks(const ApiClient& client, const Auth& auth, std::string_view stage_id) {
    // path puts each id in as one encoded segment and throws before anything is sent.
    return api_get<std::vector<Task>>(client, path("/api/stages/{}/tasks", {{"stage_id", stage_id}}), auth);
}

Task fetch_task(const ApiClient& client, const Auth& auth, std::string_view task_id) {
    return api_get<Task>(client, path("/api/tasks/{}", {{"task_id", task_id}}), auth);
}

void set_task_status(const ApiClient& client, const Auth& auth, std::string_view task_id, const std::string& status) {
    api_patch(client, path("/api/tasks/{}/status", {{"task_id", task_id}}), auth, json_body(StatusBody{status}));
}

AdvanceableResponse fetch_stage_advanceable(const ApiClient& client, const Auth& auth, std::string_view stage_id) {
    return api_get<AdvanceableResponse>(client, path("/api/stages/{}/advanceable", {{"stage_id", stage_id}}), auth);
}

std::vector<Task> fetch_subtasks(const ApiClient& client, const Auth& auth, std::string_view task_id) {
    return api_get<std::vector<Task>>(client, path("/api/tasks/{}/subtasks", {{"task_id", task_id}}), auth);
}

IntegrityGateContext fetch_integrity_gate(const ApiClient& client, const Auth& auth, std::string_view task_id) {
    // The raw text is fetched rather than a decoded record, because parse_integrity_gate_context
    // needs the body for both of its passes.
    const std::string body =
        api_request_text(client, "GET", path("/api/tasks/{}/integrity-gate", {{"task_id", task_id}}), auth);
    return decode_with(&parse_integrity_gate_context, body);
}

void post_gate_approval(const ApiClient& client, const Auth& auth, std::string_view task_id,
                        const std::string& justification) {
    api_post(client, path("/api/tasks/{}/integrity-gate/approve", {{"task_id", task_id}}), auth,
             json_body(GateJustificationBody{justification}));
}

void post_gate_revision_request(const ApiClient& client, const Auth& auth, std::string_view task_id,
                                const std::string& justification) {
    api_post(client, path("/api/tasks/{}/integrity-gate/request-revision", {{"task_id", task_id}}), auth,
             json_body(GateJustificationBody{justification}));
}

std::vector<TaskArtifactLink> fetch_task_artifact_links(const ApiClient& client, const Auth& auth,
                                                        std::string_view task_id) {
    return api_get<std::vector<TaskArtifactLink>>(client, path("/api/tasks/{}/artifact-links", {{"task_id", task_id}}),
                                                  auth);
}

TaskArtifactLink post_task_artifact_link(const ApiClient& client, const Auth& auth, std::string_view task_id,
                                         const std::string& artifact_id, const std::string& link_kind) {
    return api_request<TaskArtifactLink>(client, "POST", path("/api/tasks/{}/artifact-links", {{"task_id", task_id}}),
                                         auth, json_body(TaskArtifactLinkBody{artifact_id, link_kind}));
}

void delete_task_artifact_link(const ApiClient& client, const Auth& auth, std::string_view task_id,
                               std::string_view artifact_id) {
    api_delete(client,
               path("/api/tasks/{}/artifact-links/{}", {{"task_id", task_id}, {"artifact_id", artifact_id}}), auth);
}

std::vector<Task> fetch_ready_agent_tasks(const ApiClient& client, const Auth& auth, std::string_view stage_id,
                                          std::string_view session_id) {
    return api_get<std::vector<Task>>(
        client,
        path("/api/stages/{}/agent-sessions/{}/tasks/ready", {{"stage_id", stage_id}, {"session_id", session_id}}),
        auth);
}

std::optional<Task> post_task_claim(const ApiClient& client, const Auth& auth, std::string_view stage_id,
                                    std::string_view session_id) {
    // Composed here rather than through the helpers: 204 (nothing to claim) must be told apart
    // from a 200 whose body is empty, which is a decoding failure.
    HttpRequest request;
    // The path and the headers are built here as the helpers would build them, so the status can
    // be examined before any decoding.
    request.method = "POST";
    request.url = client.base_url + path("/api/stages/{}/agent-sessions/{}/tasks/claim",
                                         {{"stage_id", stage_id}, {"session_id", session_id}});
    // Each header is sent only when its value is present.
    if (auth.token) request.headers.emplace_back("Authorization", "Bearer " + *auth.token);
    if (auth.workspace_id) request.headers.emplace_back("X-Workspace-ID", *auth.workspace_id);
    HttpResponse response;
    try {
        // A transport failure becomes the same ClientError that the helpers raise.
        response = client.http_client->send(request);
    } catch (const HttpFailure& failure) {
        throw request_failure(failure);
    }
    // Error statuses throw here, before the 204 test, so a 204 is reached only after a successful
    // check.
    check_response(response);
    // A 204 yields nullopt even when its body could not be read.
    if (response.status == 204) return std::nullopt;
    // A body that failed to arrive is reported with the URL the response names, and no decoding is
    // attempted.
    if (response.body_failed) {
        throw ClientError::network_error("request or response body error for url (" + response.url + ")");
    }
    // An empty body on a 200 fails here as a decoding error and does not become nullopt.
    return decode_reply<Task>(response.body);
}

}  // namespace vantrel::api
