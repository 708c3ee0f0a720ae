#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace pellora::engine {

// The whole file at `path`, or why not ("cannot open ...", "cannot read ..."): a folder or a
// device error is an answer, never an exception.
std::expected<std::string, std::string> readFileBytes(const std::filesystem::path& path);

} // namespace pellora::engine
