#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace pellora::http {

// The whole text as one number, or nothing: no sign for unsigned types, no spaces, no trailing
// characters. Every number that comes from outside (flags, form fields, query items, headers)
// goes through here.
template <typename Number> std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// A positive database id.
inline std::optional<long long> parseId(std::string_view text) {
    const auto value = parseNumber<long long>(text);
    if (!value || *value <= 0)
        return std::nullopt;
    return value;
}

} // namespace pellora::http
