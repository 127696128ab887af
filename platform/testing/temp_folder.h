#pragma once
// A private folder for a test, and whole files read and written in one call.

#include <filesystem>
#include <string>

namespace platform::testing {

// A fresh folder under the system's temporary folder, its name starting with
// `prefix`; removed with everything in it at the end, even when a test took
// its write permission away.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Makes `text` the whole file.
void writeFile(const std::filesystem::path& path, const std::string& text);

}  // namespace platform::testing
