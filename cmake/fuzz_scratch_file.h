#pragma once
// For fuzz targets of readers that take a path: a file of this process, in
// memory where the system offers it (the writers sync), removed at exit.

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzz_scratch {

class File {
public:
    explicit File(const std::string& name) {
        std::error_code ec;
        const std::filesystem::path folder =
            std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
        path_ = folder / ("fuzz_" + std::to_string(::getpid()) + "_" + name);
    }
    ~File() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void write(const void* data, std::size_t size) const {
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string read() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

}  // namespace fuzz_scratch
