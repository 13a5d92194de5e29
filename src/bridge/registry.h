// Registry: binds each App operation by its bridge name, decodes the JSON argument array into
// the parameter types, and encodes the answer. A wrong argument count or type, or an exception
// escaping an operation, becomes a rejected call with a clear text; nothing reaches the process.
// Both transports (the window and the test harness) serve calls through the same Registry.
// Thread safe once built: call() may run on many workers at once.
#pragma once
#include <fmt/format.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/app.h"
#include "models/json_record.h"
#include "models/json_text.h"

namespace hv {

struct CallOutcome {
    bool ok = false;
    json value;         // the result when ok (calls served as JSON values)
    std::string error;  // the rejection text otherwise
    std::string text;   // the result as JSON text (calls served as text)
    bool hasText = false;

    // The envelope both transports send: {"result": …} or {"error": "…"}.
    json envelope() const&;
    // The same, moving the result into the envelope instead of copying it.
    json envelope() &&;
    // The envelope as JSON text.
    std::string envelopeText() const;
};

namespace detail {
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {
    using value_type = T;
};
}  // namespace detail

class Registry {
public:
    // asText: answer the result as JSON text (transports) rather than as a value (tests).
    using Handler = std::function<CallOutcome(App&, const json& args, bool asText)>;

    template <class R, class... A>
    void add(const std::string& name, R (App::*fn)(A...)) {
        handlers_[name] = [name, fn](App& app, const json& args, bool asText) -> CallOutcome {
            constexpr size_t n = sizeof...(A);
            if (args.size() != n)
                return {false, nullptr, fmt::format("{}：需要 {} 个参数，收到 {} 个", name, n, args.size())};
            std::tuple<std::decay_t<A>...> values{};
            std::string bad;
            decodeArgs(name, args, values, bad, std::index_sequence_for<A...>{});
            if (!bad.empty()) return {false, nullptr, bad};
            return invoke(app, fn, values, asText, std::index_sequence_for<A...>{});
        };
    }

    // Serves one call; args must be a JSON array.
    CallOutcome call(App& app, const std::string& name, const json& args, bool asText = false) const;
    // Serves one call whose arguments arrive as JSON text (malformed text is rejected).
    CallOutcome callText(App& app, const std::string& name, std::string_view argsJson) const;
    // What the transports send back for one call: the envelope as JSON text.
    std::string serve(App& app, const std::string& name, std::string_view argsJson) const;

    bool has(const std::string& name) const { return handlers_.count(name) != 0; }
    std::vector<std::string> names() const;

private:
    template <class Tuple, size_t... I>
    static void decodeArgs(const std::string& name, const json& args, Tuple& values, std::string& bad,
                           std::index_sequence<I...>) {
        (decodeOne(name, args, std::get<I>(values), I, bad), ...);
    }

    template <class T>
    static void decodeOne(const std::string& name, const json& args, T& out, size_t i, std::string& bad) {
        if (!bad.empty()) return;
        const json& a = args[i];
        if (a.is_null()) return;  // an undefined argument takes its zero value
        DecodeError err;
        if (!decodeValue(a, out, fmt::format("参数 {}", i + 1), err)) bad = fmt::format("{}：{}", name, err.what);
    }

    template <class R, class... A, class Tuple, size_t... I>
    static CallOutcome invoke(App& app, R (App::*fn)(A...), Tuple& values, bool asText, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            (app.*fn)(std::move(std::get<I>(values))...);
            return {true, nullptr, {}};
        } else {
            R r = (app.*fn)(std::move(std::get<I>(values))...);
            if constexpr (detail::IsResult<R>::value) {
                if (!r) return {false, nullptr, r.error()};
                if constexpr (std::is_void_v<typename detail::IsResult<R>::value_type>) return {true, nullptr, {}};
                else return answer(*r, asText);
            } else {
                return answer(r, asText);
            }
        }
    }

    template <class T>
    static CallOutcome answer(const T& v, bool asText) {
        CallOutcome out{true, nullptr, {}};
        if (asText) {
            writeJson(out.text, v);
            out.hasText = true;
        } else {
            out.value = toJson(v);
        }
        return out;
    }

    std::map<std::string, Handler> handlers_;
};

// The registry with every App operation bound (bridge/register.cpp).
const Registry& AppRegistry();

// The page-side script that defines window.halvora.App with one member per operation.
// `transport` is a JS expression of a function (name, argsJsonText) → Promise<envelope text>.
std::string BridgeScript(const Registry& reg, const std::string& transport);

}  // namespace hv
