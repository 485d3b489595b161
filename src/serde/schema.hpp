#pragma once
// JSON Schemas (draft 2020-12) of described records, as tools/list publishes them for tool inputs.
//
// A root schema holds "$schema", "title" (the record's type name), "type" "object", the record's
// "description" when it has one, "properties" (one per field), "required" (the required fields in
// declaration order, absent when none) and "$defs" (every named record and enumeration referenced,
// directly or through another definition, each once; absent when none). Fields: text
// {"type": "string"}, boolean, integers with "format" (and "minimum": 0 when unsigned), floats
// with "format" "float" or "double", lists {"type": "array", "items": ...}, named records and
// enumerations as {"$ref": "#/$defs/Name"}, any JSON value as the schema true; an optional field
// widens "type" with "null" or wraps a reference in "anyOf" with {"type": "null"}; a defaulted
// field carries "default". Object members are in ascending byte order of their names (the value
// is an nlohmann::json, whose objects keep that order).

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "serde/describe.hpp"

namespace vantrel::serde {

// The draft 2020-12 meta-schema URI written as "$schema".
inline constexpr const char* kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

namespace detail {
std::shared_ptr<const nlohmann::json> input_schema(const RecordDesc& record);
void definition_schema(nlohmann::json& out, const TypeDesc& type);
}  // namespace detail

// The input schema of record T: generated on first use, then the same shared object every time.
template <class T>
std::shared_ptr<const nlohmann::json> input_schema_for() {
    static_assert(TypeOf<T>::desc.kind == Kind::Record, "serde: an input schema is made for a record");
    return detail::input_schema(TypeOf<T>::desc.record());
}

// The definition of a named record or enumeration as "$defs" holds it (no "title", no "$schema";
// references inside it point at sibling definitions).
template <class T>
void definition_schema(nlohmann::json& out) {
    static_assert(TypeOf<T>::desc.kind == Kind::Record || TypeOf<T>::desc.kind == Kind::Enum,
                  "serde: definitions exist for records and enumerations");
    detail::definition_schema(out, TypeOf<T>::desc);
}

}  // namespace vantrel::serde
