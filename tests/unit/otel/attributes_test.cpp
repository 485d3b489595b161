// The attribute allow-list: which OTLP attributes may leave the machine, at each level.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "otel/attributes.hpp"

namespace vantrel::otel {
namespace {

using nlohmann::json;

// Each case gives the attribute's JSON text and whether it passes at Resource level and at Record
// level.
struct Case {
    const char* attribute;
    bool resource;
    bool record;
};

TEST(AttributeAllowList, Table) {
    // intValue passes as a decimal string within signed 64-bit range, with an optional plus sign,
    // or as a JSON integer. 18446744073709551616 exceeds unsigned 64-bit, so nlohmann parses it as
    // a floating-point number, and it fails. doubleValue must be a number and boolValue a boolean,
    // with exactly one value field. Keys must be strings and match case. anon.id, host.surface and
    // os.type pass only as resource attributes, while user.email passes at neither level.
    const Case cases[] = {
        {R"({"key":"tab","value":{"intValue":"12"}})", false, true},
        {R"({"key":"tab","value":{"intValue":12}})", false, true},
        {R"({"key":"tab","value":{"intValue":"-9223372036854775808"}})", false, true},
        {R"({"key":"tab","value":{"intValue":"+7"}})", false, true},
        {R"({"key":"tab","value":{"intValue":"9223372036854775808"}})", false, false},
        {R"({"key":"tab","value":{"intValue":18446744073709551615}})", false, true},
        {R"({"key":"tab","value":{"intValue":18446744073709551616}})", false, false},
        {R"({"key":"tab","value":{"intValue":"12.5"}})", false, false},
        {R"({"key":"tab","value":{"intValue":" 12"}})", false, false},
        {R"({"key":"tab","value":{"intValue":1.5}})", false, false},
        {R"({"key":"tab","value":{"intValue":true}})", false, false},
        {R"({"key":"tab","value":{"doubleValue":"3"}})", false, false},
        {R"({"key":"tab","value":{"doubleValue":3}})", false, true},
        {R"({"key":"tab","value":{"boolValue":"true"}})", false, false},
        {R"({"key":"tab","value":{"boolValue":false}})", false, true},
        {R"({"key":"tab","value":{"stringValue":"a","boolValue":true}})", false, false},
        {R"({"key":"tab","value":{}})", false, false},
        {R"({"key":"tab","value":{"arrayValue":{"values":[]}}})", false, false},
        {R"({"key":"tab","value":{"kvlistValue":{"values":[]}}})", false, false},
        {R"({"key":"tab","value":"plain"})", false, false},
        {R"({"key":"tab"})", false, false},
        {R"({"key":"Tab","value":{"intValue":"12"}})", false, false},
        {R"({"value":{"stringValue":"x"}})", false, false},
        {R"({"key":7,"value":{"stringValue":"x"}})", false, false},
        {R"({"key":"anon.id","value":{"stringValue":"u1"}})", true, false},
        {R"({"key":"host.surface","value":{"stringValue":"desktop"}})", true, false},
        {R"({"key":"os.type","value":{"stringValue":"windows"}})", true, false},
        {R"({"key":"exit.reason","value":{"stringValue":"ok"}})", false, true},
        {R"({"key":"error.message","value":{"stringValue":"boom"}})", false, true},
        {R"({"key":"user.email","value":{"stringValue":"a@b"}})", false, false},
        {R"("tab")", false, false},
        {"null", false, false},
    };
    for (const Case& c : cases) {
        const json attribute = json::parse(c.attribute);
        EXPECT_EQ(is_forwarded_otlp_attribute(attribute, AttributeLevel::Resource), c.resource) << c.attribute;
        EXPECT_EQ(is_forwarded_otlp_attribute(attribute, AttributeLevel::Record), c.record) << c.attribute;
    }
}

TEST(AttributeAllowList, FilterKeepsTheOrderOfWhatPasses) {
    json attributes = json::parse(R"([
        {"key":"outcome","value":{"stringValue":"a"}},
        "stray", 5, null,
        {"key":"os.type","value":{"stringValue":"linux"}},
        {"key":"action","value":{"stringValue":"b"}}
    ])");
    // Filtering removes non-objects, nulls and keys not allowed at Record level in place, keeping
    // the survivors' order.
    filter_attributes(attributes, AttributeLevel::Record);
    EXPECT_EQ(attributes, json::parse(R"([{"key":"outcome","value":{"stringValue":"a"}},{"key":"action","value":{"stringValue":"b"}}])"));
}

// A JSON null passed as the value is not a scalar value.
TEST(AttributeAllowList, MissingValueIsNotScalar) { EXPECT_FALSE(is_scalar_any_value(nullptr)); }

}  // namespace
}  // namespace vantrel::otel
