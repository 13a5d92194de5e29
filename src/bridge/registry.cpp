/*
 * Takes a named call with JSON arguments through to an envelope holding either a result or an
 * error. Both text entry points parse first and then go through call, which finds the handler,
 * refreshes the session and turns exceptions into error outcomes. serve asks for the result as
 * JSON text, so it is spliced into the reply without building a JSON value. BridgeScript generates
 * the page's end, which unwraps those envelopes.
 */
#include "bridge/registry.h"

#include <exception>

namespace hv {

json CallOutcome::envelope() const& {
    json j = json::object();
    if (ok) j["result"] = value;
    else j["error"] = error;
    return j;
}

json CallOutcome::envelope() && {
    json j = json::object();
    if (ok) j["result"] = std::move(value);
    else j["error"] = std::move(error);
    return j;
}

std::string CallOutcome::envelopeText() const {
    std::string out;
    if (ok) {
        out = "{\"result\":";
        // The text is already JSON and goes in unquoted. A void operation sets no text, so its
        // null value is dumped instead, giving {"result":null}.
        if (hasText) out += text;
        else out += value.dump(-1, ' ', false, json::error_handler_t::replace);
    } else {
        out = "{\"error\":";
        appendJsonString(out, error);
    }
    out += '}';
    return out;
}

CallOutcome Registry::call(App& app, const std::string& name, const json& args, bool asText) const {
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return {false, nullptr, "接口不存在：" + name};
    // Handlers compare only size(), which an object with the right number of members would pass.
    if (!args.is_array()) return {false, nullptr, name + "：参数必须是数组"};
    try {
        // Inside the try, so a throw here also becomes a rejection.
        app.refreshSession();
        return it->second(app, args, asText);
    } catch (const std::exception& e) {
        return {false, nullptr, fmt::format("{}：内部错误：{}", name, e.what())};
    } catch (...) {
        return {false, nullptr, name + "：内部错误"};
    }
}

CallOutcome Registry::callText(App& app, const std::string& name, std::string_view argsJson) const {
    if (!has(name)) return {false, nullptr, "接口不存在：" + name};
    json args = json::parse(argsJson.begin(), argsJson.end(), nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return {false, nullptr, name + "：参数不是有效的 JSON"};
    return call(app, name, args);
}

std::string Registry::serve(App& app, const std::string& name, std::string_view argsJson) const {
    if (!has(name)) return CallOutcome{false, nullptr, "接口不存在：" + name}.envelopeText();
    // Parsing happens outside call's try, so failure must come back as a discarded value, not an
    // exception.
    json args = json::parse(argsJson.begin(), argsJson.end(), nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return CallOutcome{false, nullptr, name + "：参数不是有效的 JSON"}.envelopeText();
    return call(app, name, args, /*asText=*/true).envelopeText();
}

std::vector<std::string> Registry::names() const {
    std::vector<std::string> out;
    out.reserve(handlers_.size());
    for (const auto& [k, v] : handlers_) out.push_back(k);
    return out;
}

std::string BridgeScript(const Registry& reg, const std::string& transport) {
    json names = reg.names();
    // Doubled braces are fmt escapes for single ones. The transport is inserted as code,
    // unescaped.
    return fmt::format(R"JS((function () {{
  var send = {1};
  var app = {{}};
  {0}.forEach(function (name) {{
    app[name] = function () {{
      var args = Array.prototype.slice.call(arguments);
      var text;
      try {{ text = JSON.stringify(args); }} catch (e) {{ return Promise.reject(new Error(name + '：参数无法编码')); }}
      return Promise.resolve(send(name, text)).then(function (reply) {{
        var env = typeof reply === 'string' ? JSON.parse(reply) : reply;
        if (env && Object.prototype.hasOwnProperty.call(env, 'error')) throw new Error(env.error);
        return env ? env.result : undefined;
      }});
    }};
  }});
  window.halvora = Object.freeze({{ App: Object.freeze(app) }});
}})();
)JS",
                       names.dump(), transport);
}

}  // namespace hv
