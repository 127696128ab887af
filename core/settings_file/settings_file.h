#pragma once
// The settings-file convention of all three programs: a version text, '$',
// then a text archive of one root object. Files are replaced whole, so a
// crash while saving never leaves a cut file.

#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>
#include <string>

namespace settings_file {

// Writes `text` to a temporary file beside `path`, syncs it and renames it
// over `path`. False when nothing was saved; the old file is then untouched.
bool writeAtomically(const std::filesystem::path& path, const std::string& text);

// Opens `path` for reading in binary mode. A folder of that name cannot be
// opened, as on Windows; an ifstream here would open it and fail only when
// read, so a folder would pass for a broken file.
std::ifstream openForReading(const std::filesystem::path& path);

// Reads the version text up to the first '$' and consumes the '$'. Empty when
// there is no '$' within the first 64 characters: the file is not ours.
std::optional<std::string> readVersion(std::istream& in);

}  // namespace settings_file
