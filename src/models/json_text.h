// Writes a record straight to JSON text, the way the bridge sends answers: the same keys, order
// and values as toJson(x).dump(), without building a value tree first (large lists spend most
// of their time there). Invalid UTF-8 from a stored row becomes U+FFFD instead of failing.
#pragma once
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "models/json_record.h"

namespace hv {

// Appends s as a JSON string literal.
void appendJsonString(std::string& out, std::string_view s);

inline void appendJsonDouble(std::string& out, double v) {
    if (!std::isfinite(v)) v = 0;  // JSON has no NaN or infinity
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view t(buf, static_cast<size_t>(p - buf));
    out += t;
    if (t.find_first_of(".e") == std::string_view::npos) out += ".0";
}

template <class T>
void writeJson(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, json>) {
        out += v.dump(-1, ' ', false, json::error_handler_t::replace);
    } else if constexpr (RecordTraits<T>::isRecord) {
        out += '{';
        bool first = true;
        size_t index = 0;
        RecordTraits<T>::visit(const_cast<T&>(v), [&](const char* key, auto& field) {
            if (omittedField<T>(index++, field)) return;
            if (!first) out += ',';
            first = false;
            out += '"';
            out += key;  // our own identifiers: nothing to escape
            out += "\":";
            writeJson(out, field);
        });
        out += '}';
    } else if constexpr (std::is_same_v<T, std::string>) {
        appendJsonString(out, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        char buf[24];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
        out.append(buf, p);
    } else if constexpr (std::is_floating_point_v<T>) {
        appendJsonDouble(out, static_cast<double>(v));
    } else if constexpr (requires { typename T::value_type; v.has_value(); }) {
        if (v) writeJson(out, *v);
        else out += "null";
    } else if constexpr (requires { typename T::value_type; v.begin(); }) {
        out += '[';
        size_t left = std::size(v);
        bool first = true;
        for (const auto& e : v) {
            --left;
            if (!first) out += ',';
            size_t before = out.size();
            writeJson(out, e);
            // Long lists of records: size the text once from the first entry, not by doubling.
            if (first && left > 16) out.reserve(out.size() + (out.size() - before + 1) * left * 9 / 8);
            first = false;
        }
        out += ']';
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
}

template <class T>
std::string toJsonText(const T& v) {
    std::string out;
    writeJson(out, v);
    return out;
}

}  // namespace hv
