#pragma once

#include <string>
#include <string_view>

namespace pellora::store {

// `bytes` random bytes from the system's CSPRNG, as URL-safe base64 without padding.
std::string randomUrlSafe(size_t bytes);

// Lower-case hex SHA-256; tokens are stored only as this hash.
std::string sha256Hex(std::string_view text);

// Comparison whose time does not depend on where the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace pellora::store
