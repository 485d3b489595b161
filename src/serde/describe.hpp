#pragma once
// Record descriptions. Every record the program reads or writes (tool inputs, backend replies,
// request bodies, answers) is a plain struct plus one description, one line per field:
//
//     struct GetTaskInput {
//         std::string task_id;
//     };
//     inline auto describe(serde::of<GetTaskInput>) {
//         return serde::record<GetTaskInput>("GetTaskInput",
//             serde::field("task_id", &GetTaskInput::task_id).doc("The task ID."));
//     }
//
// The description is a function written beside the type, in the type's own namespace (an
// anonymous one included), and found there by argument-dependent lookup; serde calls it once per
// type and keeps the result (see `description_of`). The decoder (decode.hpp), the writers
// (write.hpp), the JSON Schema (schema.hpp) and the log form (log_form.hpp) all read this one
// description; nothing else lists the fields again.
//
// Field types: std::string, bool, std::int32_t, std::int64_t, std::uint32_t, std::uint64_t, float,
// double, std::vector<T>, std::optional<T> (an optional field: absent or null leaves it empty),
// described records, described enumerations and nlohmann::json (any JSON value, taken whole).
//
// Everything here is small and cheap to include: the descriptions are runtime tables and the work
// is done by non-template code in the module's .cpp files. A record may contain itself (through a
// list or an optional): its fields refer to the description only through `description_of`.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vantrel::serde {

enum class Kind : std::uint8_t { String, Bool, I32, I64, U32, U64, F32, F64, List, Optional, Record, Enum, Json };

struct RecordDesc;
struct EnumDesc;

// How one C++ type is read and written. Lists and optionals share four operations: an optional is
// a list of at most one value.
struct TypeDesc {
    Kind kind;
    const TypeDesc* inner = nullptr;                     // element of a list, value of an optional
    const RecordDesc& (*record)() = nullptr;             // Kind::Record: the record's description
    const EnumDesc& (*enumeration)() = nullptr;          // Kind::Enum: the enumeration's description
    std::size_t (*size)(const void* self) = nullptr;
    const void* (*at)(const void* self, std::size_t index) = nullptr;
    void* (*append)(void* self) = nullptr;    // a new default value at the end (optional: emplace)
    void (*clear)(void* self) = nullptr;      // optional: reset
    void (*reserve)(void* self, std::size_t count) = nullptr;  // lists only
};

enum class Presence : std::uint8_t {
    Required,   // must be present; null is a wrong type
    Optional,   // std::optional<T>: absent and null both leave it empty
    Defaulted,  // absent takes the default; null is a wrong type
};

namespace detail {
struct MemberProbe {};
inline constexpr std::size_t kMemberPointerSize = sizeof(int MemberProbe::*);
}  // namespace detail

struct FieldDesc {
    std::string_view name;                  // the JSON member name
    std::vector<std::string_view> aliases;  // further member names accepted when reading
    std::string_view doc;                   // the schema description; empty for none
    const TypeDesc* type = nullptr;
    Presence presence = Presence::Required;
    bool secret = false;          // the log form shows "***" instead of the text
    bool shortened_in_log = false;  // the log form shows the text's start and its byte count
    bool skip_if_absent = false;  // writers leave an empty optional out instead of writing null
    bool clearable = false;       // optional text: absent is left out, the text "null" is written as null
    const void* default_value = nullptr;    // Defaulted: the value taken when the member is absent
    std::shared_ptr<const void> default_owner;
    void (*assign)(void* to, const void* from) = nullptr;
    void* (*member_of)(void* object, const unsigned char* member) = nullptr;
    unsigned char member[detail::kMemberPointerSize] = {};

    void* in(void* object) const { return member_of(object, member); }
    const void* in(const void* object) const { return member_of(const_cast<void*>(object), member); }
};

struct RecordDesc {
    std::string_view name;         // the type name: "struct " + name in decoding failures, schema title
    std::string_view description;  // the schema description; empty for none
    std::vector<FieldDesc> fields; // declaration order

    // The record's own description text (the "description" of its schema).
    RecordDesc doc(std::string_view text) && {
        description = text;
        return std::move(*this);
    }
};

struct EnumVariantDesc {
    std::int64_t value;
    std::string_view json_name;   // the wire form, e.g. "feature"
    std::string_view debug_name;  // the log form, e.g. "Feature"
};

struct EnumDesc {
    std::string_view name;
    std::string_view description;
    std::vector<EnumVariantDesc> variants;  // declaration order
    std::int64_t (*get)(const void* self) = nullptr;
    void (*set)(void* self, std::int64_t value) = nullptr;

    EnumDesc doc(std::string_view text) && {
        description = text;
        return std::move(*this);
    }
};

// The tag a description function takes: `describe(serde::of<T>)` describes T.
template <class T>
struct of {};

// True when a description of T is declared where argument-dependent lookup finds it.
template <class T>
concept Described = requires { describe(of<T>{}); };

// The description of T, made on first use and kept for the life of the program. A function-local
// static, so descriptions written in different files never depend on an order of initialisation.
template <class T>
const auto& description_of() {
    static_assert(Described<T>,
                  "serde: the type has no description; declare `describe(serde::of<T>)` beside it, in its own "
                  "namespace");
    static const auto desc = describe(of<T>{});
    return desc;
}

// ---- type descriptions -------------------------------------------------------------------

namespace detail {
template <class T>
inline constexpr bool kDependentFalse = false;

template <class L>
std::size_t list_size(const void* self) {
    return static_cast<const L*>(self)->size();
}
template <class L>
const void* list_at(const void* self, std::size_t index) {
    return &(*static_cast<const L*>(self))[index];
}
template <class L>
void* list_append(void* self) {
    return &static_cast<L*>(self)->emplace_back();
}
template <class L>
void list_clear(void* self) {
    static_cast<L*>(self)->clear();
}
template <class L>
void list_reserve(void* self, std::size_t count) {
    static_cast<L*>(self)->reserve(count);
}
template <class O>
std::size_t optional_size(const void* self) {
    return static_cast<const O*>(self)->has_value() ? 1 : 0;
}
template <class O>
const void* optional_at(const void* self, std::size_t) {
    return &**static_cast<const O*>(self);
}
template <class O>
void* optional_append(void* self) {
    return &static_cast<O*>(self)->emplace();
}
template <class O>
void optional_clear(void* self) {
    static_cast<O*>(self)->reset();
}
template <class E>
std::int64_t enum_get(const void* self) {
    return static_cast<std::int64_t>(*static_cast<const E*>(self));
}
template <class E>
void enum_set(void* self, std::int64_t value) {
    *static_cast<E*>(self) = static_cast<E>(value);
}
}  // namespace detail

template <class T>
struct TypeOf {
    static const RecordDesc& record_of() { return description_of<T>(); }
    static const EnumDesc& enum_of() { return description_of<T>(); }
    static constexpr TypeDesc make() {
        static_assert(std::is_enum_v<T> || std::is_class_v<T>, "serde: this field type is not supported");
        if constexpr (std::is_enum_v<T>) {
            return TypeDesc{Kind::Enum, nullptr, nullptr, &enum_of};
        } else {
            return TypeDesc{Kind::Record, nullptr, &record_of};
        }
    }
    static constexpr TypeDesc desc = make();
};

template <>
struct TypeOf<std::string> {
    static constexpr TypeDesc desc{Kind::String};
};
template <>
struct TypeOf<bool> {
    static constexpr TypeDesc desc{Kind::Bool};
};
template <>
struct TypeOf<std::int32_t> {
    static constexpr TypeDesc desc{Kind::I32};
};
template <>
struct TypeOf<std::int64_t> {
    static constexpr TypeDesc desc{Kind::I64};
};
template <>
struct TypeOf<std::uint32_t> {
    static constexpr TypeDesc desc{Kind::U32};
};
template <>
struct TypeOf<std::uint64_t> {
    static constexpr TypeDesc desc{Kind::U64};
};
template <>
struct TypeOf<float> {
    static constexpr TypeDesc desc{Kind::F32};
};
template <>
struct TypeOf<double> {
    static constexpr TypeDesc desc{Kind::F64};
};
template <>
struct TypeOf<nlohmann::json> {
    static constexpr TypeDesc desc{Kind::Json};
};
template <class E>
struct TypeOf<std::vector<E>> {
    using L = std::vector<E>;
    static constexpr TypeDesc desc{Kind::List,
                                   &TypeOf<E>::desc,
                                   nullptr,
                                   nullptr,
                                   &detail::list_size<L>,
                                   &detail::list_at<L>,
                                   &detail::list_append<L>,
                                   &detail::list_clear<L>,
                                   &detail::list_reserve<L>};
};
template <class E>
struct TypeOf<std::optional<E>> {
    using O = std::optional<E>;
    static constexpr TypeDesc desc{Kind::Optional,           &TypeOf<E>::desc,           nullptr,
                                   nullptr,                  &detail::optional_size<O>,  &detail::optional_at<O>,
                                   &detail::optional_append<O>, &detail::optional_clear<O>};
};

// ---- building descriptions ---------------------------------------------------------------

namespace detail {
template <class T, class M>
void* member_of(void* object, const unsigned char* member) {
    M T::*pointer;
    std::memcpy(&pointer, member, sizeof pointer);
    return &(static_cast<T*>(object)->*pointer);
}
template <class M>
void assign(void* to, const void* from) {
    *static_cast<M*>(to) = *static_cast<const M*>(from);
}
template <class M>
const M* value_initialised() {
    static const M value{};
    return &value;
}
}  // namespace detail

template <class T, class M>
class FieldBuilder {
public:
    FieldBuilder(std::string_view name, M T::*member) {
        static_assert(sizeof member == detail::kMemberPointerSize);
        desc_.name = name;
        desc_.type = &TypeOf<M>::desc;
        desc_.presence = desc_.type->kind == Kind::Optional ? Presence::Optional : Presence::Required;
        desc_.member_of = &detail::member_of<T, M>;
        std::memcpy(desc_.member, &member, sizeof member);
    }

    // The schema description of the field.
    FieldBuilder doc(std::string_view text) && {
        desc_.doc = text;
        return std::move(*this);
    }
    // A further member name accepted when reading (never written).
    FieldBuilder alias(std::string_view name) && {
        desc_.aliases.push_back(name);
        return std::move(*this);
    }
    // Absent takes the value-initialised M (false, 0, empty); null is still a wrong type. On an
    // optional field (null leaves it empty) it only matters for the array form of a record: an
    // element missing at the end leaves the field empty instead of failing.
    FieldBuilder defaulted() && {
        desc_.presence = Presence::Defaulted;
        desc_.default_value = detail::value_initialised<M>();
        desc_.assign = &detail::assign<M>;
        return std::move(*this);
    }
    // Absent takes `value`; null is still a wrong type.
    FieldBuilder defaulted(M value) && {
        static_assert(TypeOf<M>::desc.kind != Kind::Optional, "serde: an optional field is already optional");
        auto owner = std::make_shared<const M>(std::move(value));
        desc_.presence = Presence::Defaulted;
        desc_.default_value = owner.get();
        desc_.default_owner = std::move(owner);
        desc_.assign = &detail::assign<M>;
        return std::move(*this);
    }
    // The log form shows "***" in place of the text (Some("***") or None for an optional text).
    FieldBuilder secret() && {
        static_assert(std::is_same_v<M, std::string> || std::is_same_v<M, std::optional<std::string>>,
                      "serde: only a text can be secret");
        desc_.secret = true;
        return std::move(*this);
    }
    // The log form shows only the first 200 characters of the text, then its length in bytes:
    // Some("# Design notes") (14 bytes). For texts that may be long (an artifact's content).
    FieldBuilder shortened_in_log() && {
        static_assert(std::is_same_v<M, std::string> || std::is_same_v<M, std::optional<std::string>>,
                      "serde: only a text can be shortened");
        desc_.shortened_in_log = true;
        return std::move(*this);
    }
    // Writers leave the member out when the optional is empty, instead of writing null.
    FieldBuilder skip_if_absent() && {
        static_assert(TypeOf<M>::desc.kind == Kind::Optional, "serde: only an optional field can be absent");
        desc_.skip_if_absent = true;
        return std::move(*this);
    }
    // An update member with three states: empty is left out, the exact text "null" is written as
    // the JSON literal null, any other text as a string.
    FieldBuilder clearable() && {
        static_assert(std::is_same_v<M, std::optional<std::string>>, "serde: only an optional text is clearable");
        desc_.clearable = true;
        desc_.skip_if_absent = true;
        return std::move(*this);
    }

    FieldDesc take() && { return std::move(desc_); }

private:
    FieldDesc desc_;
};

template <class T, class M>
FieldBuilder<T, M> field(std::string_view name, M T::*member) {
    return FieldBuilder<T, M>(name, member);
}

// The description of record T: its type name and its fields in declaration order.
template <class T, class... Ms>
RecordDesc record(std::string_view name, FieldBuilder<T, Ms>... fields) {
    static_assert(std::is_default_constructible_v<T>, "serde: a record must be default-constructible");
    RecordDesc desc;
    desc.name = name;
    desc.fields.reserve(sizeof...(Ms));
    (desc.fields.push_back(std::move(fields).take()), ...);
    return desc;
}

template <class E>
struct Variant {
    E value;
    std::string_view json_name;
    std::string_view debug_name;
};

// The description of enumeration E: its type name and its variants in declaration order, each
// with its JSON name and the name its log form shows.
template <class E>
EnumDesc enumeration(std::string_view name, std::initializer_list<Variant<E>> variants) {
    static_assert(std::is_enum_v<E>);
    EnumDesc desc;
    desc.name = name;
    desc.variants.reserve(variants.size());
    for (const auto& v : variants) {
        desc.variants.push_back({static_cast<std::int64_t>(v.value), v.json_name, v.debug_name});
    }
    desc.get = &detail::enum_get<E>;
    desc.set = &detail::enum_set<E>;
    return desc;
}

}  // namespace vantrel::serde
