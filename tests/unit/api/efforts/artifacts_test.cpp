// Artifact records (strict decoding, compact and pretty writers), the media-type check, the
// artifact calls and the upload form.

#include <gtest/gtest.h>

#include <regex>

#include "api/artifacts.hpp"
#include "call_table.hpp"

namespace vantrel::api {
namespace {

using efforts_test::kAuth;

// Checks artifact records and calls. It covers the strict decoders for single artifacts, lists,
// summaries and diffs, the compact and pretty writers, and the media-type check. It also covers
// each call's request and reply against a fake backend, and the multipart upload form. The
// decoders refuse wrong types, duplicate keys, trailing text and lists with any bad element, and
// drop unknown keys. The writers emit every declared member in declared order, with empty ones as
// null. kAllNull is the compact text of an artifact holding only id a1: the id, then twelve null
// members.
const std::string kAllNull =
    R"({"id":"a1","name":null,"artifact_kind":null,"artifact_label":null,"internal_version":null,)"
    R"("is_canonical":null,"published_at":null,"review_status":null,"content_ref":null,)"
    R"("artifact_family_id":null,"edit_number":null,"total_versions":null,"created_at":null})";

// Appends members after id a1; pass them with a leading comma.
std::string artifact_with(const std::string& members) { return R"({"id":"a1")" + members + "}"; }

TEST(ArtifactRecords, OnlyAnIdDecodesAndWritesBackWithTwelveNulls) {
    // An id alone is enough; every other member reads as none.
    Artifact a = deserialize_artifact(R"({"id":"a1"})");
    EXPECT_FALSE(a.name || a.artifact_kind || a.artifact_label || a.internal_version || a.is_canonical ||
                 a.published_at || a.review_status || a.content_ref || a.artifact_family_id || a.edit_number ||
                 a.total_versions || a.created_at);
    EXPECT_EQ(serde::to_text(a), kAllNull);
    // Null reads as none and is written back as null, never as false.
    EXPECT_EQ(serde::to_text(deserialize_artifact(artifact_with(R"(,"is_canonical":null,"content_ref":null)"))),
              kAllNull);
    // Keys the record does not name are neither kept nor written.
    EXPECT_EQ(serde::to_text(deserialize_artifact(
                  artifact_with(R"(,"version_label":"v9","external_url":"https://x","ID":"other")"))),
              kAllNull);
}

TEST(ArtifactRecords, ValueRules) {
    // Negative integers decode, and content_ref takes any JSON value, such as an empty object or a
    // string. false stays false rather than becoming none.
    EXPECT_EQ(deserialize_artifact(artifact_with(R"(,"internal_version":-1)")).internal_version, -1);
    EXPECT_EQ(deserialize_artifact(artifact_with(R"(,"content_ref":{})")).content_ref, nlohmann::json::object());
    EXPECT_EQ(deserialize_artifact(artifact_with(R"(,"content_ref":"x")")).content_ref, nlohmann::json("x"));
    EXPECT_EQ(deserialize_artifact(artifact_with(R"(,"is_canonical":false)")).is_canonical, false);

    // Refused: 2.0 and 2e0 where an integer is needed, 9223372036854775808 (which overflows
    // int64), a quoted number and a quoted boolean. Also refused: a repeated key, a number where
    // published_at needs a string, a missing id (ID is a different key), two objects in a row, and
    // an array.
    const std::string bad[] = {
        artifact_with(R"(,"internal_version":2.0)"),
        artifact_with(R"(,"internal_version":2e0)"),
        artifact_with(R"(,"edit_number":9223372036854775808)"),
        artifact_with(R"(,"total_versions":"3")"),
        artifact_with(R"(,"is_canonical":"true")"),
        artifact_with(R"(,"name":"A","name":"A")"),
        artifact_with(R"(,"published_at":5)"),
        R"({"ID":"a1"})",
        R"({"id":"a1"}{"id":"a2"})",
        R"([])",
    };
    for (const auto& body : bad) EXPECT_THROW(deserialize_artifact(body), serde::DecodeError) << body;

    // An empty array gives an empty list. One element without an id fails the whole list, and a
    // bare object is not a list.
    EXPECT_TRUE(deserialize_artifact_list("[]").empty());
    EXPECT_THROW(deserialize_artifact_list(R"([{"id":"a1"},{"id":"a2"},{"name":"third"}])"), serde::DecodeError);
    EXPECT_THROW(deserialize_artifact_list(R"({"id":"a1"})"), serde::DecodeError);

    // The summaries skip the content and the creation time.
    auto list = deserialize_artifact_summary_list(
        R"([{"id":"a1","content_ref":{"content":"long"},"created_at":7,"is_canonical":true,"edit_number":2}])");
    // created_at holds a number here, which the summary decoder does not read, so it causes no
    // error.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].is_canonical, true);
    EXPECT_EQ(list[0].edit_number, 2);
}

TEST(ArtifactRecords, DiffRules) {
    // text_diff [] decodes to a present, empty list, unlike null, which gives none. field_delta is
    // kept as a JSON value, and summary null reads as none.
    ArtifactDiff d = deserialize_artifact_diff(
        R"({"artifact_a_id":"a1","artifact_b_id":"a2","artifact_family_id":"f1","text_diff":[],)"
        R"("field_delta":{"name":{"to":"B","from":"A"}},"summary":null})");
    ASSERT_TRUE(d.text_diff);
    EXPECT_TRUE(d.text_diff->empty());
    EXPECT_EQ(d.field_delta, (nlohmann::json{{"name", {{"from", "A"}, {"to", "B"}}}}));
    EXPECT_EQ(d.summary, std::nullopt);
    // With text_diff and field_delta null and summary absent, all three read as none.
    EXPECT_EQ(deserialize_artifact_diff(R"({"artifact_a_id":"a","artifact_b_id":"b","artifact_family_id":"f",)"
                                        R"("text_diff":null,"field_delta":null})")
                  .text_diff,
              std::nullopt);
    // Refused: a missing artifact_b_id, a missing artifact_family_id, a null inside text_diff, and
    // a string where the list belongs.
    const std::string bad[] = {
        R"({"artifact_a_id":"a","artifact_family_id":"f"})",
        R"({"artifact_a_id":"a","artifact_b_id":"b"})",
        R"({"artifact_a_id":"a","artifact_b_id":"b","artifact_family_id":"f","text_diff":["-x",null]})",
        R"({"artifact_a_id":"a","artifact_b_id":"b","artifact_family_id":"f","text_diff":"-x"})",
    };
    for (const auto& body : bad) EXPECT_THROW(deserialize_artifact_diff(body), serde::DecodeError) << body;
}

TEST(ArtifactRecords, WritersKeepDeclaredOrderWhateverTheAnswerOrder) {
    Artifact a = deserialize_artifact(
        R"({"created_at":"2025-01-01T00:00:00Z","total_versions":3,"edit_number":2,"artifact_family_id":"f1",)"
        R"("content_ref":{"format":"markdown","content":"# T\n\u00e9"},"review_status":"approved",)"
        R"("published_at":null,"is_canonical":true,"internal_version":-7,"artifact_label":"spec",)"
        R"("artifact_kind":"inline_text","name":"Spec","id":"a1"})");
    // Inside content_ref the keys come out sorted (content before format). The newline stays
    // escaped and é is written as its raw UTF-8 bytes rather than re-escaped.
    EXPECT_EQ(serde::to_text(a),
              "{\"id\":\"a1\",\"name\":\"Spec\",\"artifact_kind\":\"inline_text\",\"artifact_label\":\"spec\","
              "\"internal_version\":-7,\"is_canonical\":true,\"published_at\":null,\"review_status\":\"approved\","
              "\"content_ref\":{\"content\":\"# T\\n\xC3\xA9\",\"format\":\"markdown\"},\"artifact_family_id\":\"f1\","
              "\"edit_number\":2,\"total_versions\":3,\"created_at\":\"2025-01-01T00:00:00Z\"}");

    // Summary members in order: id, name, kind, label, internal_version, is_canonical,
    // published_at, review_status, family id, edit_number, total_versions. content_ref and
    // created_at have no slot.
    ArtifactSummary s{"a1", "Spec", {}, {}, 1, false, {}, {}, "f1", {}, {}};
    // A compact list adds only two brackets and one comma, so two items give twice the item length
    // plus 3.
    EXPECT_EQ(serde::to_text(std::vector<ArtifactSummary>{s, s}).size(), 2 * serde::to_text(s).size() + 3);
    // Empty summary members are written as null, and content_ref and created_at are not written at
    // all.
    EXPECT_EQ(serde::to_text(s),
              R"({"id":"a1","name":"Spec","artifact_kind":null,"artifact_label":null,"internal_version":1,)"
              R"("is_canonical":false,"published_at":null,"review_status":null,"artifact_family_id":"f1",)"
              R"("edit_number":null,"total_versions":null})");

    // Pretty, embedded one level deep; an object content_ref is pretty one level deeper again.
    Artifact small;
    small.id = "a2";
    // nlohmann::json keeps keys sorted, so kind prints before url below.
    small.content_ref = nlohmann::json{{"url", "https://x"}, {"kind", nlohmann::json::array()}};
    nlohmann::ordered_json result;
    serde::to_value(result["artifacts"], std::vector<Artifact>{small});
    // The pretty writer indents two spaces per level, prints the empty kind array as [] and keeps
    // null for every unset member.
    EXPECT_EQ(serde::to_text(result, serde::Style::Pretty),
              "{\n"
              "  \"artifacts\": [\n"
              "    {\n"
              "      \"id\": \"a2\",\n"
              "      \"name\": null,\n"
              "      \"artifact_kind\": null,\n"
              "      \"artifact_label\": null,\n"
              "      \"internal_version\": null,\n"
              "      \"is_canonical\": null,\n"
              "      \"published_at\": null,\n"
              "      \"review_status\": null,\n"
              "      \"content_ref\": {\n"
              "        \"kind\": [],\n"
              "        \"url\": \"https://x\"\n"
              "      },\n"
              "      \"artifact_family_id\": null,\n"
              "      \"edit_number\": null,\n"
              "      \"total_versions\": null,\n"
              "      \"created_at\": null\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(MediaTypes, Validity) {
    for (const char* good : {"application/octet-stream", "text/markdown", "text/plain; charset=utf-8",
                             "text/plain;charset=\"a b\\\"c\"", "image/svg+xml", "application/vnd.api+json",
                             "text/plain ; a=b;c=d", "*/*"}) {
        EXPECT_TRUE(is_valid_mime_type(good)) << good;
    }
    // Refused: empty input, a missing or empty type or subtype, a trailing semicolon, and a
    // parameter without a value or a name. Also refused: spaces inside or around the type, CR LF,
    // non-ASCII bytes, an unterminated quote, a second slash and a newline inside quotes.
    for (const char* bad : {"", "text", "text/", "/plain", "text/plain;", "text/plain; charset", "text/plain; =x",
                            "text/pl ain", " text/plain", "text/plain ", "text/plain\r\nX-Evil: 1", "t\xC3\xA9xt/plain",
                            "text/plain; a=\"open", "text/plain/x", "text/plain; a=\"x\ny\""}) {
        EXPECT_FALSE(is_valid_mime_type(bad)) << bad;
    }
}

TEST(ArtifactCalls, Table) {
    // A reply with is_canonical null and an unknown key, shared by every row that returns one
    // artifact.
    const std::string artifact_reply =
        R"({"id":"a1","name":"Spec","is_canonical":null,"content_ref":{"content":"x","format":"markdown"},"extra":1})";
    // is_canonical is never assigned here, yet the create row expects is_canonical false in the
    // body, while the other unassigned members are left out.
    CreateArtifactBody create;
    create.name = "Spec";
    create.artifact_kind = "inline_text";
    create.content_ref = content_ref("# Plan\n", "markdown");
    create.agent_id = "vantrel-tool";
    // A copy with every optional member set, for the new-version row; its body adds them in
    // declared order.
    CreateArtifactBody update = create;
    update.artifact_label = "v2";
    update.is_canonical = true;
    update.artifact_family_id = "f1";
    update.entire_checkpoint_id = "cp1";
    update.entire_branch = "feat/x";
    // The fifth member is left empty, so it is missing from the republish body.
    RepublishCanonicalBody republish{content_ref("body", "markdown"), std::vector<std::string>{"a1", "a2"}, "final",
                                     "vantrel-tool", std::nullopt};

    // Each row gives a description, the call, then the expected method, path and request body
    // (nullopt for none), the reply and an optional status. Broadcast without a label still sends
    // {} and retract sends no body. Delete accepts both an empty 204 and a non-JSON 200 body,
    // since its reply is not decoded.
    efforts_test::run_call_table({
        {"list",
         [](const ApiClient& c) {
             // The list call decodes summaries, so the reply's content_ref is never read.
             auto list = api_list_stage_artifacts(c, kAuth, "e1", "s1");
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].published_at, std::nullopt);
             EXPECT_EQ(list[0].total_versions, 4);
         },
         "GET", "/api/efforts/e1/stages/s1/artifacts", std::nullopt,
         R"([{"id":"a1","content_ref":{"content":"x"},"published_at":null,"total_versions":4}])"},
        {"get",
         [](const ApiClient& c) {
             // The slash and question mark in the id are percent-encoded as %2F and %3F, keeping
             // the id one path segment.
             Artifact a = api_get_stage_artifact(c, kAuth, "e1", "s1", "a/1?x");
             EXPECT_EQ(a.is_canonical, std::nullopt);
             EXPECT_EQ(a.content_ref->at("content"), "x");
         },
         "GET", "/api/efforts/e1/stages/s1/artifacts/a%2F1%3Fx", std::nullopt, artifact_reply},
        {"history, empty",
         [](const ApiClient& c) { EXPECT_TRUE(api_list_artifact_versions(c, kAuth, "e1", "s1", "f1").empty()); },
         "GET", "/api/efforts/e1/stages/s1/artifacts/f1/history", std::nullopt, "[]"},
        {"diff, A before B",
         [](const ApiClient& c) {
             // The first id goes before /diff/ and the second after it; an absent field_delta
             // reads as none.
             ArtifactDiff d = api_diff_artifacts(c, kAuth, "e1", "s1", "old", "new");
             EXPECT_EQ(d.artifact_a_id, "old");
             EXPECT_EQ(d.text_diff, (std::vector<std::string>{"-a", "+b"}));
             EXPECT_EQ(d.field_delta, std::nullopt);
         },
         "GET", "/api/efforts/e1/stages/s1/artifacts/old/diff/new", std::nullopt,
         R"({"artifact_a_id":"old","artifact_b_id":"new","artifact_family_id":"f1","text_diff":["-a","+b"]})"},
        {"create as the artifact tools fill it",
         [&](const ApiClient& c) { EXPECT_EQ(api_create_artifact(c, kAuth, "e1", "s1", create).id, "a1"); }, "POST",
         "/api/efforts/e1/stages/s1/artifacts",
         R"({"name":"Spec","artifact_kind":"inline_text","is_canonical":false,)"
         R"("content_ref":{"content":"# Plan\n","format":"markdown"},"agent_id":"vantrel-tool"})",
         artifact_reply, 201},
        {"create a new version with everything",
         [&](const ApiClient& c) { api_create_artifact(c, kAuth, "e1", "s1", update); }, "POST",
         "/api/efforts/e1/stages/s1/artifacts",
         R"({"name":"Spec","artifact_kind":"inline_text","artifact_label":"v2","is_canonical":true,)"
         R"("content_ref":{"content":"# Plan\n","format":"markdown"},"artifact_family_id":"f1",)"
         R"("agent_id":"vantrel-tool","entire_checkpoint_id":"cp1","entire_branch":"feat/x"})",
         artifact_reply},
        {"republish",
         [&](const ApiClient& c) { api_republish_canonical(c, kAuth, "e1", "s1", republish); }, "POST",
         "/api/efforts/e1/stages/s1/artifacts/republish",
         R"({"content_ref":{"content":"body","format":"markdown"},"source_artifact_ids":["a1","a2"],)"
         R"("artifact_label":"final","agent_id":"vantrel-tool"})",
         artifact_reply},
        {"broadcast without a label",
         [](const ApiClient& c) { api_broadcast_artifact(c, kAuth, "e1", "s1", "a1", {}); }, "POST",
         "/api/efforts/e1/stages/s1/artifacts/a1/broadcast", "{}", artifact_reply},
        {"broadcast with a label",
         [](const ApiClient& c) { api_broadcast_artifact(c, kAuth, "e1", "s1", "a1", {"v1.0"}); }, "POST",
         "/api/efforts/e1/stages/s1/artifacts/a1/broadcast", R"({"version_label":"v1.0"})", artifact_reply},
        {"retract",
         [](const ApiClient& c) { EXPECT_EQ(api_retract_artifact(c, kAuth, "e1", "s1", "a1").name, "Spec"); },
         "POST", "/api/efforts/e1/stages/s1/artifacts/a1/retract", std::nullopt, artifact_reply},
        {"delete, empty 204", [](const ApiClient& c) { api_delete_artifact(c, kAuth, "e1", "s1", "a1"); }, "DELETE",
         "/api/efforts/e1/stages/s1/artifacts/a1", std::nullopt, "", 204},
        {"delete, a body that is not JSON",
         [](const ApiClient& c) { api_delete_artifact(c, kAuth, "e1", "s1", "a1"); }, "DELETE",
         "/api/efforts/e1/stages/s1/artifacts/a1", std::nullopt, "deleted!", 200},
    });
}

TEST(ArtifactCalls, UndecodableRepliesAndRefusals) {
    // Each reply fails to decode: an object keyed ID instead of id, a list whose third element
    // lacks an id, and a diff-shaped body for retract.
    efforts_test::expect_undecodable("GET", R"({"ID":"a1"})",
                                     [](const ApiClient& c) { api_get_stage_artifact(c, kAuth, "e1", "s1", "a1"); });
    efforts_test::expect_undecodable("GET", R"([{"id":"a1"},{"id":"a2"},{"name":"x"}])", [](const ApiClient& c) {
        api_list_artifact_versions(c, kAuth, "e1", "s1", "f1");
    });
    efforts_test::expect_undecodable("POST", R"({"artifact_a_id":"a"})", [](const ApiClient& c) {
        api_retract_artifact(c, kAuth, "e1", "s1", "a1");
    });

    testing::FakeBackend backend;
    // Every POST gets a 409 with a detail body and an error-code header; every DELETE gets a 404.
    testing::FakeReply conflict = testing::FakeReply::json(R"({"detail":"already canonical"})", 409);
    conflict.headers.emplace_back("x-vantrel-error-code", "canonical_exists");
    backend.on("POST", ".*", conflict);
    backend.on("DELETE", ".*", testing::FakeReply::json(R"({"detail":"not found"})", 404));
    ApiClient client = new_api_client(backend.base_url(), 5, "");
    ClientError refused =
        testing::client_error_of([&] { api_broadcast_artifact(client, kAuth, "e1", "s1", "a1", {}); });
    EXPECT_EQ(refused.status(), 409);
    EXPECT_EQ(refused.code(), "canonical_exists");
    // The message is the whole raw reply body, not just the detail string.
    EXPECT_EQ(refused.message(), R"({"detail":"already canonical"})");
    ClientError missing = testing::client_error_of([&] { api_delete_artifact(client, kAuth, "e1", "s1", "a1"); });
    EXPECT_EQ(missing.kind(), ClientError::Kind::ApiError);
    EXPECT_EQ(missing.status(), 404);
    // Two calls made exactly two requests, so neither refusal was retried.
    EXPECT_EQ(backend.request_count(), 2u);
}

// The part names of a multipart body, in order.
std::vector<std::string> part_names(const std::string& body) {
    std::vector<std::string> names;
    // The file part's header also begins with a name attribute, so it is listed too. The capture
    // stops at the closing quote, before any filename.
    const std::regex disposition("Content-Disposition: form-data; name=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), disposition); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

TEST(ArtifactUpload, FormPartsInOrderAndRawBytes) {
    testing::FakeBackend backend;
    backend.on("POST", ".*", testing::FakeReply::json(R"({"id":"a9","artifact_kind":"file"})", 201));
    ApiClient client = new_api_client(backend.base_url(), 5, "");

    // The explicit length keeps the NUL byte and everything after it, which a C-string constructor
    // would cut off. The CR LF, NUL and 0xFF bytes check that the body carries the bytes
    // unchanged.
    const std::string bytes("\x89PNG\r\n\x1A\n\0\xFF tail", 14);
    // No family id and no canonical flag are set, so only the name and file parts are sent.
    UploadArtifactForm plain{"Diagram", bytes, "diagram.png", "image/png", std::nullopt, std::nullopt};
    EXPECT_EQ(api_upload_artifact(client, kAuth, "e1", "s1", plain).id, "a9");
    auto req = backend.last_request();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/api/efforts/e1/stages/s1/artifacts/upload");
    // These header values come from kAuth.
    EXPECT_EQ(req.header("Authorization"), "Bearer tok");
    EXPECT_EQ(req.header("X-Workspace-ID"), "ws-1");
    ASSERT_TRUE(req.header("Content-Type"));
    // rfind at position 0 checks a prefix, since only the lead-in of the boundary is fixed, not
    // its value.
    EXPECT_EQ(req.header("Content-Type")->rfind("multipart/form-data; boundary=", 0), 0u);
    EXPECT_EQ(part_names(req.body), (std::vector<std::string>{"name", "file"}));
    // A text part's value follows straight after the blank line, with no header of its own.
    EXPECT_NE(req.body.find("name=\"name\"\r\n\r\nDiagram\r\n"), std::string::npos);
    // The file part names the file and its media type, then carries the raw bytes followed by CR
    // LF.
    EXPECT_NE(req.body.find("name=\"file\"; filename=\"diagram.png\"\r\nContent-Type: image/png\r\n\r\n" + bytes +
                            "\r\n"),
              std::string::npos);

    // Optional parts follow the file part, the family id before the canonical flag, and true is
    // sent as the text true.
    UploadArtifactForm full{"Notes", "n", "notes.md", "text/markdown; charset=utf-8", "f1", true};
    api_upload_artifact(client, kAuth, "e1", "s1", full);
    req = backend.last_request();
    EXPECT_EQ(part_names(req.body), (std::vector<std::string>{"name", "file", "artifact_family_id", "is_canonical"}));
    EXPECT_NE(req.body.find("name=\"artifact_family_id\"\r\n\r\nf1\r\n"), std::string::npos);
    EXPECT_NE(req.body.find("name=\"is_canonical\"\r\n\r\ntrue\r\n"), std::string::npos);

    // A canonical flag of false is still sent, as false, while the empty family id is left out.
    UploadArtifactForm not_canonical{"N", "n", "n.txt", "text/plain", std::nullopt, false};
    api_upload_artifact(client, kAuth, "e1", "s1", not_canonical);
    req = backend.last_request();
    EXPECT_EQ(part_names(req.body), (std::vector<std::string>{"name", "file", "is_canonical"}));
    EXPECT_NE(req.body.find("name=\"is_canonical\"\r\n\r\nfalse\r\n"), std::string::npos);
}

TEST(ArtifactUpload, AnInvalidMediaTypeIsRefusedBeforeSending) {
    testing::FakeBackend backend;
    backend.on("POST", ".*", testing::FakeReply::json(R"({"id":"a9"})"));
    ApiClient client = new_api_client(backend.base_url(), 5, "");
    // Each type fails the media-type check, including the one containing CR LF.
    for (const char* type : {"not a type", "", "text/plain\r\nX-Evil: 1"}) {
        UploadArtifactForm form{"N", "n", "n.txt", type, std::nullopt, std::nullopt};
        ClientError e = testing::client_error_of([&] { api_upload_artifact(client, kAuth, "e1", "s1", form); });
        // The refusal is an ApiError with status 0, the fixed message builder error and no code.
        // Its text joins the status and message as shown.
        EXPECT_EQ(e.kind(), ClientError::Kind::ApiError);
        EXPECT_EQ(e.status(), 0);
        EXPECT_EQ(e.message(), "builder error");
        EXPECT_EQ(e.code(), std::nullopt);
        EXPECT_EQ(e.text(), "API error 0: builder error");
    }
    // None of the three forms reached the backend.
    EXPECT_EQ(backend.request_count(), 0u);

    // A valid form whose reply is an array instead of an object fails to decode.
    efforts_test::expect_undecodable("POST", "[]", [](const ApiClient& c) {
        api_upload_artifact(c, kAuth, "e1", "s1", {"N", "n", "n.txt", "text/plain", std::nullopt, std::nullopt});
    });
}

}  // namespace
}  // namespace vantrel::api
