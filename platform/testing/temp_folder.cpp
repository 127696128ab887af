/*
 * Creates a uniquely named temporary folder for a test and removes it with its contents, and reads
 * or writes whole files in one call.
 */
#include "platform/testing/temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace platform::testing {

TempFolder::TempFolder(const std::string& prefix) {
    // mkdtemp replaces the trailing six X characters in place, so the pattern must be a writable
    // buffer ending in them; afterwards the same string holds the created name.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder for " + prefix);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Owner permissions come back first, since removing entries fails in a folder whose write
    // permission a test took away. Errors go to `ignored`, so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace platform::testing
