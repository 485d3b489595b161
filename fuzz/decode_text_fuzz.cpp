// libFuzzer target for the strict JSON text reader: generic parsing and typed record decoding of
// arbitrary bytes. Anything but a DecodeError escaping, a crash, a sanitizer report or a broken
// round trip (what was read, written and read again must write the same) is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/shared_records.hpp"
#include "serde/decode.hpp"
#include "serde/describe.hpp"
#include "serde/log_form.hpp"
#include "serde/write.hpp"

namespace fuzz_records {

namespace serde = vantrel::serde;

enum class Mode { Fast, Slow };
inline auto describe(serde::of<Mode>) {
    return serde::enumeration<Mode>(
        "Mode", {{Mode::Fast, "fast", "Fast"}, {Mode::Slow, "slow", "Slow"}});
}

struct Node {
    std::string name;
    std::vector<Node> children;
};
inline auto describe(serde::of<Node>) {
    return serde::record<Node>("Node", serde::field("name", &Node::name),
        serde::field("children", &Node::children).defaulted());
}

struct Everything {
    std::string id;
    std::optional<std::string> text;
    bool flag = false;
    std::optional<std::int32_t> i32;
    std::optional<std::int64_t> i64;
    std::optional<std::uint32_t> u32;
    std::optional<std::uint64_t> u64;
    std::optional<float> f32;
    std::optional<double> f64;
    std::vector<std::string> texts;
    std::optional<std::vector<vantrel::api::FlowStageInput>> stages;
    std::optional<vantrel::api::LinkResolutionInput> link;
    std::optional<vantrel::api::CategoryType> category;
    std::optional<Mode> mode;
    std::optional<Node> tree;
    nlohmann::json any;
};
inline auto describe(serde::of<Everything>) {
    return serde::record<Everything>(
        "Everything", serde::field("id", &Everything::id).alias("ident"),
        serde::field("text", &Everything::text), serde::field("flag", &Everything::flag).defaulted(),
        serde::field("i32", &Everything::i32), serde::field("i64", &Everything::i64),
        serde::field("u32", &Everything::u32), serde::field("u64", &Everything::u64),
        serde::field("f32", &Everything::f32), serde::field("f64", &Everything::f64),
        serde::field("texts", &Everything::texts).defaulted(),
        serde::field("stages", &Everything::stages), serde::field("link", &Everything::link),
        serde::field("category", &Everything::category),
        serde::field("mode", &Everything::mode), serde::field("tree", &Everything::tree),
        serde::field("any", &Everything::any));
}

}  // namespace fuzz_records

namespace {

using namespace vantrel;

void check_position(const serde::DecodeError& e, std::string_view input) {
    if (!e.has_position() || e.line() < 1 || e.column() > input.size()) std::abort();
    if (e.message().empty()) std::abort();
}

void generic(std::string_view input) {
    nlohmann::json value;
    try {
        value = serde::parse_json(input);
    } catch (const serde::DecodeError& e) {
        check_position(e, input);
        return;
    }
    // What was read, written and read again is the same value, compact and pretty alike.
    const std::string compact = serde::to_text(value);
    if (serde::parse_json(compact) != value) std::abort();
    if (serde::parse_json(serde::to_text(value, serde::Style::Pretty)) != value) std::abort();
    // The decoder over the parsed value never throws anything but a DecodeError.
    try {
        serde::from_value<fuzz_records::Everything>(value);
    } catch (const serde::DecodeError& e) {
        if (e.has_position()) std::abort();
    }
}

void typed(std::string_view input) {
    fuzz_records::Everything record;
    try {
        record = serde::from_text<fuzz_records::Everything>(input);
    } catch (const serde::DecodeError& e) {
        check_position(e, input);
        return;
    }
    const std::string written = serde::to_text(record);
    const auto again = serde::from_text<fuzz_records::Everything>(written);  // must not throw
    if (serde::to_text(again) != written) std::abort();
    if (serde::log_form(record).find('\n') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    generic(input);
    typed(input);
    return 0;
}
