// The category records (resolved category flows, teammates' flows, refused unforks), the category
// type's word, and the category calls against the fake backend.

#include <gtest/gtest.h>

#include <functional>

#include "api/categories.hpp"
#include "serde/decode.hpp"
#include "serde/write.hpp"
#include "support/api_calls.hpp"
#include "support/fake_backend.hpp"

namespace vantrel::api {
namespace {

using testing::client_error_of;

using testing::FakeBackend;
using testing::FakeReply;

// Decodes body as T and returns the DecodeError message, or the literal "decoded" when decoding
// succeeds. Checks that only need a refusal use EXPECT_NE against "decoded", so they do not depend
// on the wording. Any exception other than DecodeError escapes and fails the test.
template <class T>
std::string failure(std::string_view body) {
    try {
        serde::from_text<T>(body);
    } catch (const serde::DecodeError& e) {
        return e.message();
    }
    return "decoded";
}

// Holds only the four fields a ResolvedCategoryFlow requires. The test below shows that the absent
// owner, version number and link inputs come back as nullopt or empty. The call tests reuse it as
// a reply body.
const std::string kResolved =
    R"json({"category_type":"bugfix","flow_id":"f1","source":"workspace","display_label":"Bugfix (default)"})json";

// Each of the five types has a lowercase wire word, and decoding matches it exactly. A difference
// in case, or a leading or trailing space, is reported as an unknown variant, and the message
// lists all five words in declaration order.
TEST(CategoryRecords, CategoryTypeWords) {
    EXPECT_EQ(category_type_text(CategoryType::Feature), "feature");
    EXPECT_EQ(category_type_text(CategoryType::Bugfix), "bugfix");
    EXPECT_EQ(category_type_text(CategoryType::Improvement), "improvement");
    EXPECT_EQ(category_type_text(CategoryType::Spike), "spike");
    EXPECT_EQ(category_type_text(CategoryType::Prototype), "prototype");
    // Each word is wrapped in quotes so the decoder sees a JSON string; for example, " feature" is
    // sent as "\" feature\"".
    for (const char* word : {"Feature", "FEATURE", " feature", "feature "}) {
        EXPECT_EQ(failure<CategoryType>(std::string("\"") + word + "\""),
                  std::string("unknown variant `") + word +
                      "`, expected one of `feature`, `bugfix`, `improvement`, `spike`, `prototype`");
    }
    // The exact lowercase word decodes, so the refusals above come from the case and the spaces,
    // not from the quoting.
    EXPECT_EQ(serde::from_text<CategoryType>(R"("feature")"), CategoryType::Feature);
}

TEST(CategoryRecords, ResolvedCategoryFlows) {
    const auto minimal = serde::from_text<ResolvedCategoryFlow>(kResolved);
    EXPECT_EQ(minimal.category_type, CategoryType::Bugfix);
    EXPECT_EQ(minimal.source, CategoryFlowSource::Workspace);
    EXPECT_EQ(minimal.owner_user_id, std::nullopt);
    EXPECT_EQ(minimal.latest_published_version_number, std::nullopt);
    EXPECT_TRUE(minimal.link_inputs.empty());

    // A null owner_user_id decodes to nullopt, just as an absent one does. A negative version
    // number is accepted. The unknown key "x" inside a link input is ignored.
    const auto full = serde::from_text<ResolvedCategoryFlow>(
        R"({"category_type":"spike","flow_id":"f2","owner_user_id":null,"latest_published_version_number":-1,)"
        R"("source":"user","display_label":"Mine","link_inputs":[{"label":"spec","stage_name":"Design","x":1}]})");
    EXPECT_EQ(full.source, CategoryFlowSource::User);
    EXPECT_EQ(full.latest_published_version_number, -1);
    ASSERT_EQ(full.link_inputs.size(), 1u);
    EXPECT_EQ(full.link_inputs[0].stage_name, "Design");

    // The second element sets link_inputs to null, which is refused even though leaving the key
    // out is allowed. One bad element fails the whole vector.
    EXPECT_NE(failure<std::vector<ResolvedCategoryFlow>>(
                  "[" + kResolved + R"(,{"category_type":"bugfix","flow_id":"f1","source":"user",)"
                                    R"("display_label":"x","link_inputs":null}])"),
              "decoded");
    // source takes only `user` or `workspace`.
    EXPECT_EQ(failure<ResolvedCategoryFlow>(R"({"category_type":"bugfix","flow_id":"f1","source":"team","display_label":"x"})"),
              "unknown variant `team`, expected `user` or `workspace`");
    // source has no default, so leaving it out is an error.
    EXPECT_EQ(failure<ResolvedCategoryFlow>(R"({"category_type":"bugfix","flow_id":"f1","display_label":"x"})"),
              "missing field `source`");
    // The version number must be a JSON integer; 2.0 is refused even though its value is whole.
    EXPECT_NE(failure<ResolvedCategoryFlow>(
                  R"({"category_type":"bugfix","flow_id":"f","source":"user","display_label":"x","latest_published_version_number":2.0})"),
              "decoded");
    // Every link input needs stage_name; label alone is not enough.
    EXPECT_EQ(failure<ResolvedCategoryFlow>(
                  R"({"category_type":"bugfix","flow_id":"f","source":"user","display_label":"x","link_inputs":[{"label":"l"}]})"),
              "missing field `stage_name`");
    EXPECT_TRUE(serde::from_text<std::vector<ResolvedCategoryFlow>>("[]").empty());
}

TEST(CategoryRecords, TeammatesFlowsAndRefusedUnforks) {
    // full_name may be left out and comes back as nullopt, while email is required, as the next
    // check shows.
    const auto views = serde::from_text<std::vector<UserCategoryFlowView>>(
        R"([{"user_id":"u","username":"ann","email":"a@x","category_type":"feature","flow_id":"f",)"
        R"("display_label":"Ann's feature"}])");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].full_name, std::nullopt);
    EXPECT_EQ(failure<UserCategoryFlowView>(
                  R"({"user_id":"u","username":"ann","category_type":"feature","flow_id":"f","display_label":"d"})"),
              "missing field `email`");

    // Every field of the detail is optional, so {} decodes. The wrapping body, however, requires
    // detail.
    const auto empty = serde::from_text<UnforkBlockedDetail>("{}");
    EXPECT_EQ(empty.message, std::nullopt);
    EXPECT_TRUE(empty.blocking_efforts.empty());
    EXPECT_EQ(failure<UnforkBlockedBody>(R"({"message":"x"})"), "missing field `detail`");
    // In each blocking effort only id is required; name and status are optional.
    const auto blocked = serde::from_text<UnforkBlockedBody>(
        R"({"detail":{"message":"in use","blocking_efforts":[{"id":"e1"},{"id":"e2","name":"N","status":"cancelled"}]}})");
    ASSERT_EQ(blocked.detail.blocking_efforts.size(), 2u);
    EXPECT_EQ(blocked.detail.blocking_efforts[0].name, std::nullopt);
    EXPECT_EQ(blocked.detail.blocking_efforts[1].status, "cancelled");
    EXPECT_EQ(failure<UnforkBlockedBody>(R"({"detail":{"blocking_efforts":[{"name":"N"}]}})"), "missing field `id`");
    // blocking_efforts may be absent but not null.
    EXPECT_NE(failure<UnforkBlockedBody>(R"({"detail":{"blocking_efforts":null}})"), "decoded");
}

TEST(CategoryCalls, EachCallSendsItsRequestAndDecodesItsReply) {
    // Each case pairs an HTTP method, a canned reply, a call that also checks its decoded result,
    // and the exact request target the call must produce.
    struct Case {
        const char* method;
        FakeReply reply;
        std::function<void(const ApiClient&, const Auth&)> call;
        std::string target;
    };
    const Case cases[] = {
        {"GET", FakeReply::json("[" + kResolved + "]"),
         [](const ApiClient& c, const Auth& a) {
             EXPECT_EQ(list_category_defaults_request(c, a).at(0).display_label, "Bugfix (default)");
         },
         "/api/categories/defaults"},
        {"GET", FakeReply::json("[]"),
         [](const ApiClient& c, const Auth& a) { EXPECT_TRUE(list_my_categories_request(c, a).empty()); },
         "/api/categories/mine"},
        {"GET",
         FakeReply::json(R"([{"user_id":"u","full_name":"Ann B","username":"ann","email":"a@x",)"
                         R"("category_type":"prototype","flow_id":"f","latest_published_version_number":4,)"
                         R"("display_label":"d"}])"),
         [](const ApiClient& c, const Auth& a) {
             EXPECT_EQ(list_user_category_flows_request(c, a).at(0).latest_published_version_number, 4);
         },
         "/api/categories/users"},
        {"POST", FakeReply::json(kResolved, 201),
         [](const ApiClient& c, const Auth& a) { EXPECT_EQ(fork_category_request(c, a, CategoryType::Bugfix).flow_id, "f1"); },
         "/api/categories/mine/bugfix/fork"},
        {"POST", FakeReply::json(kResolved),
         [](const ApiClient& c, const Auth& a) { fork_category_from_request(c, a, CategoryType::Improvement, "u/2"); },
         "/api/categories/mine/improvement/fork-from/u%2F2"},
        {"POST", FakeReply::json(kResolved),
         [](const ApiClient& c, const Auth& a) { promote_user_flow_request(c, a, CategoryType::Spike, "u2"); },
         "/api/categories/defaults/spike/promote-from/u2"},
        {"DELETE", FakeReply::text("gone", 200),
         [](const ApiClient& c, const Auth& a) { unfork_category_request(c, a, CategoryType::Prototype); },
         "/api/categories/mine/prototype"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // A fresh backend per case keeps request_count limited to this case's call. The ".*" route
        // answers any path, so a wrong path is caught by the target check below.
        FakeBackend backend;
        backend.on(c.method, ".*", c.reply);
        const ApiClient client = new_api_client(backend.base_url(), 5, "");
        // The first Auth field becomes the Bearer token and the second becomes X-Workspace-ID.
        c.call(client, Auth{"tok", "ws-1"});
        ASSERT_EQ(backend.request_count(), 1u);
        const auto request = backend.last_request();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
        EXPECT_EQ(request.header("X-Workspace-ID"), "ws-1");
        // None of these calls sends a body or a Content-Type header.
        EXPECT_EQ(request.body, "");
        EXPECT_FALSE(request.has_header("Content-Type"));
        // With a default Auth both headers are left out entirely, rather than sent empty.
        c.call(client, Auth{});
        EXPECT_FALSE(backend.last_request().has_header("X-Workspace-ID"));
        EXPECT_FALSE(backend.last_request().has_header("Authorization"));
    }
}

TEST(CategoryCalls, RefusalsAndUndecodableReplies) {
    // One backend serves every check here; each backend.on sets the reply for one method.
    FakeBackend backend;
    const ApiClient client = new_api_client(backend.base_url(), 5, "");
    const Auth auth{"tok", "ws"};
    const std::string blocked_body =
        R"({"detail":{"message":"Your flow is in use","blocking_efforts":[{"id":"e1","status":"active"}]}})";
    // A 409 on unfork surfaces as an ApiError that carries the status. Its message is the raw
    // reply body, so a caller can decode UnforkBlockedBody from it, as the check two lines down
    // does.
    backend.on("DELETE", ".*", FakeReply::json(blocked_body, 409));
    const ClientError blocked = client_error_of([&] { unfork_category_request(client, auth, CategoryType::Feature); });
    ASSERT_EQ(blocked.kind(), ClientError::Kind::ApiError);
    EXPECT_EQ(blocked.status(), 409);
    EXPECT_EQ(serde::from_text<UnforkBlockedBody>(blocked.message()).detail.blocking_efforts.at(0).id, "e1");

    // The category word "epic" is unknown. The decode failure is reported as a network error with
    // fixed text, not as a DecodeError.
    backend.on("GET", ".*", FakeReply::json(R"([{"category_type":"epic","flow_id":"f","source":"user","display_label":"x"}])"));
    EXPECT_EQ(client_error_of([&] { list_my_categories_request(client, auth); }).text(),
              "Network error: error decoding response body");
    // A 401 maps to TokenExpired even when the reply body is empty.
    backend.on("POST", ".*", FakeReply::json("", 401));
    EXPECT_EQ(client_error_of([&] { fork_category_request(client, auth, CategoryType::Feature); }).kind(),
              ClientError::Kind::TokenExpired);
    // Clearing the recorded requests lets the final count prove that the invalid id stopped the
    // call before anything was sent.
    backend.clear_requests();
    try {
        // ".." cannot be a single path segment, so it is refused with the same "non-empty" wording
        // used for empty ids.
        fork_category_from_request(client, auth, CategoryType::Feature, "..");
        // Reached only when no InvalidId was thrown.
        ADD_FAILURE() << "sent";
    } catch (const InvalidId& e) {
        EXPECT_STREQ(e.what(), "invalid user_id: must be a non-empty id");
    }
    EXPECT_EQ(backend.request_count(), 0u);
}

}  // namespace
}  // namespace vantrel::api
