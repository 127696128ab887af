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

// Writes `text` to the temporary file beside `path`, syncs it and renames it
// over `path`. False when nothing was saved; the old file is then untouched.
bool writeAtomically(const std::filesystem::path& path, const std::string& text);

// The one temporary file of `path`'s saves: "<path>.tmp". Each save starts
// it afresh, so saves cut off by kills never leave more than this one.
std::filesystem::path temporaryPath(const std::filesystem::path& path);

// Removes the temporary file that a save of `path` cut off by a kill left
// behind; only a plain file of that name goes. The programs call it at start
// for each of their files.
void removeStaleTemporary(const std::filesystem::path& path);

// Opens `path` for reading in binary mode. A folder of that name cannot be
// opened, as on Windows; an ifstream here would open it and fail only when
// read, so a folder would pass for a broken file.
std::ifstream openForReading(const std::filesystem::path& path);

// Reads the version text up to the first '$' and consumes the '$'. Empty when
// there is no '$' within the first 64 characters: the file is not ours.
std::optional<std::string> readVersion(std::istream& in);

}  // namespace settings_file
