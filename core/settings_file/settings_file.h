#pragma once
// The settings-file convention of all three programs: a version text, '$',
// then a text archive of one root object. Files are replaced whole, so a
// crash while saving never leaves a cut file.

#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>

namespace settings_file {

// Writes `text` to the temporary file beside `path`, syncs it and renames it
// over `path`. False when nothing was saved; the old file is then untouched.
// A temporary of that name that is not a plain file (a FIFO would hold the
// save in open() until someone read it) fails the save.
bool writeAtomically(const std::filesystem::path& path, const std::string& text);

// The one temporary file of `path`'s saves: "<path>.tmp". Each save starts
// it afresh, so saves cut off by kills never leave more than this one.
std::filesystem::path temporaryPath(const std::filesystem::path& path);

// Removes the temporary file that a save of `path` cut off by a kill left
// behind; only a plain file of that name goes. The programs call it at start
// for each of their files.
void removeStaleTemporary(const std::filesystem::path& path);

// The one way any program opens a file to read it. Only a regular file (or a
// link to one) opens; a folder, FIFO, device or socket of that name cannot be
// opened, like a missing file, and opening never blocks: a FIFO would hold
// the program in open() until someone wrote to it.
class InputFile : public std::istream {
public:
    explicit InputFile(const std::filesystem::path& path);
    ~InputFile() override = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool is_open() const { return buffer_ != nullptr; }

private:
    // The standard library's file buffer over the descriptor that was checked.
    std::unique_ptr<std::streambuf> buffer_;
};

// Reads the version text up to the first '$' and consumes the '$'. Empty when
// there is no '$' within the first 64 characters: the file is not ours.
std::optional<std::string> readVersion(std::istream& in);

}  // namespace settings_file
