#pragma once
// The settings-file form shared by the relay's two files: a version text,
// '$', then a text archive.

#include <filesystem>
#include <istream>
#include <optional>
#include <string>

namespace relay {

// Reads the text before the first '$' and the '$' itself. Empty when the
// stream ends first or no '$' comes within a short version text.
std::optional<std::string> readVersionText(std::istream& in);

// Writes `text` to a temporary file beside `path` and renames it over `path`,
// so a failure never leaves a cut file. False when nothing was replaced.
bool replaceFile(const std::filesystem::path& path, const std::string& text);

}  // namespace relay
