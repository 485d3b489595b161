/*
 * Decides which OTLP/JSON attributes survive: the key must be in the fixed list for its level, and
 * the value must be a one-member scalar, with intValue texts checked by read_decimal_i64.
 * filter_attributes applies this test to a whole array.
 */
#include "otel/attributes.hpp"

#include <algorithm>
#include <charconv>

namespace vantrel::otel {
namespace {

constexpr std::string_view kResourceAttributeKeys[] = {
    "anon.id", "session.id", "os.type", "os.version", "os.arch", "service.name", "service.version", "host.surface",
};
constexpr std::string_view kRecordAttributeKeys[] = {
    "tab",        "action",     "reason",     "outcome",     "component",   "uptime_ms",    "cold_start",    "agent.kind",
    "startup_ms", "error.kind", "duration_ms", "exit.reason", "tool.version", "min.required", "error.message",
};

}  // namespace

bool is_allowed_attribute_key(std::string_view key, AttributeLevel level) {
    // An exact match against the level's list, so "Session.id" or "session.id " fail.
    auto contains = [key](const auto& keys) { return std::find(std::begin(keys), std::end(keys), key) != std::end(keys); };
    return level == AttributeLevel::Resource ? contains(kResourceAttributeKeys) : contains(kRecordAttributeKeys);
}

std::optional<std::int64_t> read_decimal_i64(std::string_view text) {
    std::string_view digits = text;
    // One sign is set aside only for the digit check: "+42" gives 42 and "-7" gives -7, while "",
    // "+", "1_0" or " 1" are refused.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes a leading "-" but not a "+".
    std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Text out of range, such as "9223372036854775808", fails in from_chars and gives nullopt.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

bool is_scalar_any_value(const nlohmann::json* value) {
    // Exactly one member: {"stringValue":"a","boolValue":true} is refused even though each member
    // alone would pass.
    if (value == nullptr || !value->is_object() || value->size() != 1) return false;
    const auto member = value->begin();
    const nlohmann::json& held = member.value();
    const std::string& name = member.key();
    if (name == "stringValue") return held.is_string();
    if (name == "boolValue") return held.is_boolean();
    // Any JSON number passes as doubleValue, integers included.
    if (name == "doubleValue") return held.is_number();
    if (name == "intValue") {
        return held.is_number_integer() || (held.is_string() && read_decimal_i64(held.get_ref<const std::string&>()));
    }
    return false;
}

bool is_forwarded_otlp_attribute(const nlohmann::json& attribute, AttributeLevel level) {
    if (!attribute.is_object()) return false;
    auto key = attribute.find("key");
    if (key == attribute.end() || !key->is_string()) return false;
    if (!is_allowed_attribute_key(key->get_ref<const std::string&>(), level)) return false;
    auto value = attribute.find("value");
    return is_scalar_any_value(value == attribute.end() ? nullptr : &*value);
}

void filter_attributes(nlohmann::json& attributes, AttributeLevel level) {
    if (!attributes.is_array()) return;
    nlohmann::json kept = nlohmann::json::array();
    // Kept elements are moved into a new array, keeping their order; the old array, left with
    // moved-from elements, is then replaced.
    for (auto& attribute : attributes) {
        if (is_forwarded_otlp_attribute(attribute, level)) kept.push_back(std::move(attribute));
    }
    attributes = std::move(kept);
}

}  // namespace vantrel::otel
