// The JSON form of the bridge records. A record lists its fields once with HV_RECORD; encoding
// keeps that order, decoding leaves missing (or null) keys at their defaults, ignores unknown
// keys, and reports a value of the wrong type with the key's path.
#pragma once
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace hv {

using json = nlohmann::ordered_json;

template <class T>
struct RecordTraits {
    static constexpr bool isRecord = false;
};

// Keys a record takes on input only: decoded like its fields, never encoded, so answers that
// carry the record keep their keys (HV_RECORD_INPUT).
template <class T>
struct RecordInputTraits {
    static constexpr bool isInput = false;
};

// Decoding failure: a Chinese description of the first offending value.
struct DecodeError {
    std::string what;
};

template <class T>
void encodeValue(json& out, const T& v);
template <class T>
bool decodeValue(const json& in, T& v, const std::string& path, DecodeError& err);

inline const char* typeWord(const json& j) {
    switch (j.type()) {
        case json::value_t::object: return "对象";
        case json::value_t::array: return "数组";
        case json::value_t::string: return "文本";
        case json::value_t::boolean: return "布尔值";
        case json::value_t::null: return "空值";
        case json::value_t::discarded: return "无效值";
        default: return "数字";
    }
}

inline bool typeFail(DecodeError& err, const std::string& path, const char* want, const json& got) {
    err.what = path + " 应为" + want + "，实际为" + typeWord(got);
    return false;
}

// Fields a record gained after its first form travel only while they hold something other than
// their default, so an answer about data that never used them is the answer it always was. A
// record declared with HV_RECORD_GROWN names how many of its fields always travel.
template <class T, class V>
bool omittedField(size_t index, const V& value) {
    if constexpr (requires { RecordTraits<T>::coreFields(); }) {
        if (index < RecordTraits<T>::coreFields()) return false;
        static const T defaults{};
        bool same = false;
        size_t i = 0;
        RecordTraits<T>::visit(const_cast<T&>(defaults), [&](const char*, auto& d) {
            if (i++ != index) return;
            if constexpr (std::is_same_v<std::decay_t<decltype(d)>, V>) same = d == value;
        });
        return same;
    } else {
        return false;
    }
}

template <class T>
void encodeValue(json& out, const T& v) {
    if constexpr (std::is_same_v<T, json>) {
        out = v;
    } else if constexpr (RecordTraits<T>::isRecord) {
        // A record's keys are distinct: append each in place, without the lookup of operator[].
        out = json::object();
        auto& fields = out.template get_ref<json::object_t&>();
        size_t n = 0;
        RecordTraits<T>::visit(const_cast<T&>(v), [&](const char*, auto&) { ++n; });
        fields.reserve(n);
        size_t index = 0;
        RecordTraits<T>::visit(const_cast<T&>(v), [&](const char* key, auto& field) {
            if (omittedField<T>(index++, field)) return;
            fields.emplace_back(key, nullptr);
            encodeValue(fields.back().second, field);
        });
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = v;
    } else if constexpr (std::is_same_v<T, bool>) {
        out = v;
    } else if constexpr (std::is_integral_v<T>) {
        out = static_cast<int64_t>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        // JSON has no NaN or infinity; such a value can only come from a broken row.
        out = std::isfinite(v) ? json(static_cast<double>(v)) : json(0.0);
    } else if constexpr (requires { typename T::value_type; v.has_value(); }) {
        if (v) encodeValue(out, *v);
        else out = nullptr;
    } else if constexpr (requires { typename T::value_type; v.begin(); }) {
        out = json::array();
        auto& items = out.template get_ref<json::array_t&>();
        items.reserve(std::size(v));
        for (const auto& e : v) encodeValue(items.emplace_back(), e);
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
}

template <class T>
bool decodeValue(const json& in, T& v, const std::string& path, DecodeError& err) {
    if constexpr (std::is_same_v<T, json>) {
        v = in;
        return true;
    } else if constexpr (RecordTraits<T>::isRecord) {
        if (!in.is_object()) return typeFail(err, path, "对象", in);
        bool ok = true;
        auto take = [&](const char* key, auto& field) {
            if (!ok) return;
            auto it = in.find(key);
            if (it == in.end() || it->is_null()) return;
            ok = decodeValue(*it, field, path + "." + key, err);
        };
        RecordTraits<T>::visit(v, take);
        if constexpr (RecordInputTraits<T>::isInput) RecordInputTraits<T>::visit(v, take);
        return ok;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!in.is_string()) return typeFail(err, path, "文本", in);
        v = in.get<std::string>();
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!in.is_boolean()) return typeFail(err, path, "布尔值", in);
        v = in.get<bool>();
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        if (in.is_number_integer()) {
            v = in.get<int64_t>();
            if (in.is_number_unsigned() && in.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
                err.what = path + " 超出整数范围";
                return false;
            }
            return true;
        }
        if (in.is_number_float()) {
            double d = in.get<double>();
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
                v = static_cast<T>(d);
                return true;
            }
            err.what = path + " 应为整数";
            return false;
        }
        return typeFail(err, path, "整数", in);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!in.is_number()) return typeFail(err, path, "数字", in);
        double d = in.get<double>();
        if (!std::isfinite(d)) {
            err.what = path + " 不是有限数字";
            return false;
        }
        v = d;
        return true;
    } else if constexpr (requires { typename T::value_type; v.has_value(); }) {
        typename T::value_type inner{};
        if (!decodeValue(in, inner, path, err)) return false;
        v = std::move(inner);
        return true;
    } else if constexpr (requires { typename T::value_type; v.push_back(typename T::value_type{}); }) {
        if (!in.is_array()) return typeFail(err, path, "数组", in);
        v.clear();
        size_t i = 0;
        for (const auto& e : in) {
            typename T::value_type x{};
            if (!e.is_null() && !decodeValue(e, x, path + "[" + std::to_string(i) + "]", err)) return false;
            v.push_back(std::move(x));
            ++i;
        }
        return true;
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
}

template <class T>
json toJson(const T& v) {
    json j;
    encodeValue(j, v);
    return j;
}

}  // namespace hv

#define HV_VISIT_FIELD_(field) f(#field, v.field);
#define HV_UNPAREN_(...) __VA_ARGS__

// A record that gained fields: `Core` lists, in parentheses, the fields that always travel;
// `Later` the fields added since, which travel only while they differ from their defaults.
#define HV_RECORD_GROWN(Type, Core, Later)                                                       \
    template <>                                                                                  \
    struct hv::RecordTraits<Type> {                                                              \
        static constexpr bool isRecord = true;                                                   \
        template <class F>                                                                       \
        static void visitCore(Type& v, F&& f) {                                                  \
            NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(HV_VISIT_FIELD_, HV_UNPAREN_ Core))         \
        }                                                                                        \
        template <class F>                                                                       \
        static void visit(Type& v, F&& f) {                                                      \
            visitCore(v, f);                                                                     \
            NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(HV_VISIT_FIELD_, HV_UNPAREN_ Later))        \
        }                                                                                        \
        static size_t coreFields() {                                                             \
            static const size_t n = [] {                                                         \
                Type probe{};                                                                    \
                size_t count = 0;                                                                \
                visitCore(probe, [&](const char*, auto&) { ++count; });                          \
                return count;                                                                    \
            }();                                                                                 \
            return n;                                                                            \
        }                                                                                        \
    };

// Declares the JSON form of a record: its fields in order.
#define HV_RECORD(Type, ...)                                                        \
    template <>                                                                     \
    struct hv::RecordTraits<Type> {                                                 \
        static constexpr bool isRecord = true;                                      \
        template <class F>                                                          \
        static void visit(Type& v, F&& f) {                                         \
            NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(HV_VISIT_FIELD_, __VA_ARGS__)) \
        }                                                                           \
    };

// A record whose JSON form is its base's fields followed by its own, flat.
#define HV_RECORD_DERIVED(Type, Base, ...)                                          \
    template <>                                                                     \
    struct hv::RecordTraits<Type> {                                                 \
        static constexpr bool isRecord = true;                                      \
        template <class F>                                                          \
        static void visit(Type& v, F&& f) {                                         \
            hv::RecordTraits<Base>::visit(static_cast<Base&>(v), f);                \
            NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(HV_VISIT_FIELD_, __VA_ARGS__)) \
        }                                                                           \
    };

// Declares keys a record decodes on input but never encodes (see RecordInputTraits).
#define HV_RECORD_INPUT(Type, ...)                                                  \
    template <>                                                                     \
    struct hv::RecordInputTraits<Type> {                                            \
        static constexpr bool isInput = true;                                       \
        template <class F>                                                          \
        static void visit(Type& v, F&& f) {                                         \
            NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(HV_VISIT_FIELD_, __VA_ARGS__)) \
        }                                                                           \
    };
