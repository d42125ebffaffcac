#include "value_text.h"

#include <algorithm>
#include <string_view>
#include <variant>
#include <vector>

namespace halvora::json::testing {

namespace {

template <class... Callables>
struct Overloaded : Callables... {
    using Callables::operator()...;
};

template <class... Callables>
Overloaded(Callables...) -> Overloaded<Callables...>;

}  // namespace

std::string value_text(const Value& value) {
    return std::visit(
        Overloaded{
            [](std::nullptr_t) -> std::string { return "null"; },
            [](bool flag) -> std::string { return flag ? "true" : "false"; },
            [](long number) { return std::to_string(number); },
            [](const std::string& text) { return quote(text); },
            [](const Value::Array& elements) {
                std::string out = "[";
                for (const Value& element : elements) {
                    out += (out.size() > 1 ? "," : "") + value_text(element);
                }
                return out + "]";
            },
            [](const Value::Object& members) {
                std::vector<std::string_view> keys;
                for (const auto& member : members) {
                    keys.push_back(member.first);
                }
                std::sort(keys.begin(), keys.end());
                std::string out = "{";
                for (const std::string_view key : keys) {
                    out += (out.size() > 1 ? "," : "") + quote(key) + ":" +
                           value_text(members.at(std::string(key)));
                }
                return out + "}";
            },
        },
        value.storage);
}

}  // namespace halvora::json::testing
