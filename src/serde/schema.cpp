/*
 * Builds JSON Schemas from type descriptions. A Generator turns each field type into a schema
 * fragment. Named records and enumerations become "$ref" entries, and their definitions are
 * generated once into the generator's own definitions object. root_schema writes the root record
 * first, then adds the title and "$schema", then attaches the collected definitions as "$defs".
 * input_schema caches each root schema by the address of its RecordDesc under a mutex.
 * definition_schema builds one definition with a fresh generator and keeps none of the definitions
 * it references.
 */
#include "serde/schema.hpp"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "serde/write.hpp"

namespace vantrel::serde {

namespace {

using nlohmann::json;

// A Json field never enters "required", even when its presence is Required.
bool required(const FieldDesc& f) {
    return f.presence == Presence::Required && f.type->kind != Kind::Json;
}

// "or null": a reference or combination is wrapped in anyOf, a single type name gains "null".
json nullable(json schema) {
    // A boolean schema (true, for any JSON value) already admits null, so it is returned
    // unchanged.
    if (schema.is_boolean()) return schema;
    // A reference or combination has no "type" list to widen, so the whole schema is wrapped:
    // {"$ref": "#/$defs/A"} becomes {"anyOf": [{"$ref": "#/$defs/A"}, {"type": "null"}]}.
    for (const char* keyword : {"$ref", "anyOf", "oneOf", "allOf", "if"}) {
        if (schema.contains(keyword)) return json{{"anyOf", json::array({std::move(schema), json{{"type", "null"}}})}};
    }
    // "string" becomes ["string", "null"]; an array of types gains "null" only when it lacks it,
    // so an optional of an optional lists it once.
    if (auto type = schema.find("type"); type != schema.end()) {
        if (type->is_string() && *type != "null") {
            *type = json::array({*type, "null"});
        } else if (type->is_array() && std::find(type->begin(), type->end(), json("null")) == type->end()) {
            type->push_back("null");
        }
    }
    // An "enum" list must also hold null for null to validate, so ["a", "b"] becomes ["a", "b",
    // null]; it is never added twice.
    if (auto values = schema.find("enum"); values != schema.end() && values->is_array()) {
        if (std::find(values->begin(), values->end(), json(nullptr)) == values->end()) values->push_back(nullptr);
    }
    return schema;
}

// One document's generator: the definitions it has referenced so far.
class Generator {
public:
    // Lists and optionals recurse on the inner type. Records and enumerations go through
    // reference, so every named type met at any depth lands in this generator's definitions.
    json field_type(const TypeDesc& type) {
        switch (type.kind) {
            case Kind::String: return {{"type", "string"}};
            case Kind::Bool: return {{"type", "boolean"}};
            case Kind::I32: return {{"type", "integer"}, {"format", "int32"}};
            case Kind::I64: return {{"type", "integer"}, {"format", "int64"}};
            case Kind::U32: return {{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}};
            case Kind::U64: return {{"type", "integer"}, {"format", "uint64"}, {"minimum", 0}};
            case Kind::F32: return {{"type", "number"}, {"format", "float"}};
            case Kind::F64: return {{"type", "number"}, {"format", "double"}};
            case Kind::List: return {{"type", "array"}, {"items", field_type(*type.inner)}};
            case Kind::Optional: return nullable(field_type(*type.inner));
            case Kind::Record: return reference(type, type.record().name);
            case Kind::Enum: return reference(type, type.enumeration().name);
            case Kind::Json: return true;
        }
        // A kind outside the listed cases is treated like Json, as the schema true.
        return true;
    }

    // Any kind other than Enum is read as a record, so the type must be a Record or an Enum.
    json definition(const TypeDesc& type) {
        if (type.kind == Kind::Enum) return enumeration(type.enumeration());
        return record(type.record());
    }

    json record(const RecordDesc& r) {
        json schema = {{"type", "object"}};
        for (const FieldDesc& f : r.fields) {
            json property = field_type(*f.type);
            // The boolean schema of a Json field cannot carry keywords. It becomes the empty
            // object {}, which also accepts any value, before "default" or "description" is added.
            if (f.presence == Presence::Defaulted || !f.doc.empty()) {
                if (property.is_boolean()) property = json::object();
            }
            if (f.presence == Presence::Defaulted) {
                // The default is written through the value writer into an ordered_json, then
                // converted, so its object members take json's sorted order.
                nlohmann::ordered_json value;
                detail::to_ordered_value(value, *f.type, f.default_value);
                property["default"] = json(value);
            }
            if (!f.doc.empty()) property["description"] = f.doc;
            schema["properties"][std::string(f.name)] = std::move(property);
            // "required" comes into being as an array on the first push, so it stays absent when
            // no field is required and otherwise keeps declaration order.
            if (required(f)) schema["required"].push_back(f.name);
        }
        if (!r.description.empty()) schema["description"] = r.description;
        return schema;
    }

    // Moves the definitions out, so call it once, after all generation is done.
    json take_definitions() { return std::move(definitions_); }

private:
    static json enumeration(const EnumDesc& e) {
        json names = json::array();
        for (const auto& variant : e.variants) names.push_back(variant.json_name);
        json schema = {{"type", "string"}, {"enum", std::move(names)}};
        if (!e.description.empty()) schema["description"] = e.description;
        return schema;
    }

    // The first reference generates the definition with this generator, so that references
    // inside it land beside it; later ones reuse it.
    json reference(const TypeDesc& type, std::string_view name_view) {
        std::string name(name_view);
        if (!definitions_.contains(name)) {
            // The placeholder makes a recursive reference find the name and return a "$ref"
            // instead of generating the definition again without end; the real definition then
            // replaces it.
            definitions_[name] = true;  // a record that refers to itself finds itself here
            definitions_[name] = definition(type);
        }
        return {{"$ref", "#/$defs/" + name}};
    }

    json definitions_ = json::object();
};

// The root record is generated before the definitions are taken, so every reference it makes,
// directly or nested, is already collected.
json root_schema(const RecordDesc& r) {
    Generator generator;
    json schema = generator.record(r);
    schema["title"] = r.name;
    schema["$schema"] = kSchemaDialect;
    json definitions = generator.take_definitions();
    if (!definitions.empty()) schema["$defs"] = std::move(definitions);
    return schema;
}

}  // namespace

namespace detail {

// The lock is released while generating. If two threads build the same record at once, emplace
// keeps whichever was inserted first, and both return that one, so callers always share a single
// object.
std::shared_ptr<const nlohmann::json> input_schema(const RecordDesc& record) {
    static std::mutex mutex;
    static std::unordered_map<const RecordDesc*, std::shared_ptr<const json>> cache;
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(&record); it != cache.end()) return it->second;
    }
    auto schema = std::make_shared<const json>(root_schema(record));
    std::lock_guard lock(mutex);
    return cache.emplace(&record, std::move(schema)).first->second;
}

// The fresh generator is discarded with its definitions, so references inside the result point at
// sibling "$defs" entries the caller must supply.
void definition_schema(nlohmann::json& out, const TypeDesc& type) {
    Generator generator;
    out = generator.definition(type);
}

}  // namespace detail

}  // namespace vantrel::serde
