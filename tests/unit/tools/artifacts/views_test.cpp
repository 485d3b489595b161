// The pure pieces the artifact tools share: links, outside addresses, version labels, list rows,
// version previews and next-stage candidates.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "serde/write.hpp"
#include "tools/artifacts/artifact_views.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;

// Any number of trailing slashes is stripped from the base, and the ids are appended unchanged. An
// empty base, or one of only slashes, yields a path that starts at "/efforts".
TEST(ArtifactLink, TrailingSlashesOfTheBaseGoAndTheIdsStandAsGiven) {
    const struct {
        const char* base;
        const char* expected;
    } cases[] = {
        {"https://app.vantrel.dev", "https://app.vantrel.dev/efforts/e1#artifact-f1"},
        {"https://app.vantrel.dev///", "https://app.vantrel.dev/efforts/e1#artifact-f1"},
        {"", "/efforts/e1#artifact-f1"},
        {"///", "/efforts/e1#artifact-f1"},
    };
    for (const auto& c : cases) EXPECT_EQ(artifact_link_url(c.base, "e1", "f1"), c.expected) << c.base;

    // The overload taking an artifact links to its family id when set, and otherwise to its own
    // id.
    api::Artifact with_family{.id = "a1", .artifact_family_id = "f1"};
    api::Artifact without_family{.id = "a1"};
    EXPECT_EQ(artifact_link_url("http://b/", "e1", with_family), "http://b/efforts/e1#artifact-f1");
    EXPECT_EQ(artifact_link_url("http://b/", "e1", without_family), "http://b/efforts/e1#artifact-a1");
}

// Only the kinds "external_link" and "platform_ref", spelt exactly, give an address. Case and a
// trailing space both matter. content_ref must be an object whose url is a string, and an empty
// string is returned as it is.
TEST(ExternalUrl, OnlyLinkKindsWithAStringUrlInAnObject) {
    const struct {
        std::optional<std::string> kind;
        std::optional<json> content_ref;
        std::optional<std::string> expected;
    } cases[] = {
        {"external_link", json{{"url", "https://x.test/a"}}, "https://x.test/a"},
        {"platform_ref", json{{"url", ""}, {"title", "t"}}, ""},
        {"Platform_ref", json{{"url", "https://x"}}, std::nullopt},
        {"external_link ", json{{"url", "https://x"}}, std::nullopt},
        {"inline_text", json{{"url", "https://x"}}, std::nullopt},
        {"platform_ref", json{{"url", 7}}, std::nullopt},
        {"platform_ref", json{{"url", nullptr}}, std::nullopt},
        {"platform_ref", json::array({"https://x"}), std::nullopt},
        {"platform_ref", std::nullopt, std::nullopt},
        {std::nullopt, json{{"url", "https://x"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(external_url_from_artifact_content(c.kind, c.content_ref), c.expected)
            << c.kind.value_or("-") << " " << (c.content_ref ? c.content_ref->dump() : "-");
    }
}

// "vN of M" needs both the edit number and the total. Otherwise the internal version gives "vN",
// and with no internal version there is no label. Negative numbers are printed as given.
TEST(VersionLabel, LongFormNeedsBothNumbersElseTheInternalVersion) {
    using O = std::optional<std::int64_t>;
    const struct {
        O edit, total, internal;
        std::optional<std::string> expected;
    } cases[] = {
        {2, 5, 7, "v2 of 5"},
        {2, std::nullopt, 7, "v7"},
        {std::nullopt, 5, 4, "v4"},
        {2, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {-1, 3, std::nullopt, "v-1 of 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(version_label(c.edit, c.total, c.internal), c.expected);
}

TEST(ArtifactListEntries, PendingBroadcastOnlyForAnUnpublishedCanonicalAndNeverFalse) {
    std::vector<api::ArtifactSummary> summaries{
        {.id = "candidate", .is_canonical = true},
        {.id = "published", .is_canonical = true, .published_at = ""},
        {.id = "draft", .is_canonical = false},
        {.id = "unknown"},
    };
    // The rows are serialised and parsed back, so the checks below see keys exactly as they are
    // written out.
    const std::string text = serde::to_text(collect_artifact_list_entries(summaries));
    const json rows = json::parse(text);
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0]["pending_broadcast"], true);
    // The key is left out rather than written as false.
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(rows[i].contains("pending_broadcast")) << rows[i].dump();
    // An unknown canonical flag and an absent version label are written as null.
    EXPECT_TRUE(rows[3]["is_canonical"].is_null());
    EXPECT_TRUE(rows[3]["version_label"].is_null());
}

TEST(ArtifactVersionEntries, PreviewIsTheFirst200CharactersOfInlineText) {
    std::string long_text;
    // 250 characters make 750 bytes. The expected preview of 600 bytes is exactly 200 characters,
    // so the cut counts characters, not bytes.
    for (int i = 0; i < 250; ++i) long_text += "€";  // three bytes each
    std::string exactly_200(200, 'x');
    std::vector<api::Artifact> versions{
        {.id = "long", .artifact_kind = "inline_text", .content_ref = json{{"content", long_text}}},
        {.id = "short", .artifact_kind = "inline_text", .content_ref = json{{"content", exactly_200}}},
        {.id = "link", .artifact_kind = "external_link", .content_ref = json{{"content", "x"}}},
        {.id = "number", .artifact_kind = "inline_text", .content_ref = json{{"content", 5}}},
        {.id = "none", .artifact_kind = "inline_text"},
    };
    const auto rows = collect_artifact_version_entries(versions);
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[0].content_preview, long_text.substr(0, 600));
    EXPECT_EQ(rows[1].content_preview, exactly_200);
    // An external_link, a numeric content and a missing content_ref all give no preview.
    for (std::size_t i = 2; i < rows.size(); ++i) EXPECT_EQ(rows[i].content_preview, std::nullopt) << rows[i].id;
}

TEST(BroadcastCandidates, ActiveStagesWithoutCurrentArtifactSortedWithUnorderedLast) {
    using S = api::StageSummary;
    // A stage qualifies only when its status is exactly "active" and it has no
    // current_artifact_id. Even an empty id rules a stage out, which is why s-upper, s-done and
    // s-has-artifact drop out.
    std::vector<S> stages{
        S{.id = "s3", .stage_order = 3, .status = "active"},
        S{.id = "s-none-1", .status = "active"},
        S{.id = "s1", .stage_order = 1, .status = "active"},
        S{.id = "s-upper", .stage_order = 0, .status = "Active"},
        S{.id = "s-done", .stage_order = 0, .status = "completed"},
        S{.id = "s-has-artifact", .stage_order = 0, .status = "active", .current_artifact_id = ""},
        S{.id = "s1-b", .stage_order = 1, .status = "active"},
        S{.id = "s-none-2", .status = "active"},
    };
    auto rows = collect_broadcast_stage_views(stages);
    sort_broadcast_rows_by_order(rows);
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.stage_id);
    // Stages go up by stage_order, and those without an order come last. Among equal orders, the
    // expected list keeps the input order, as with s1 before s1-b and s-none-1 before s-none-2.
    EXPECT_EQ(ids, (std::vector<std::string>{"s1", "s1-b", "s3", "s-none-1", "s-none-2"}));
}

}  // namespace
}  // namespace vantrel::tools
