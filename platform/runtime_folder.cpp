/*
 * Maps the Windows-style run-time folder names kept in settings onto a folder in the user's home,
 * and creates folders owner-only. runTimePrefixLength is the one matcher that both isRunTimePath
 * and mapRunTimePath use. The overloads without a folder read it through services(), so replaced
 * services redirect both mapping and creation.
 */
#include "platform/runtime_folder.h"

#include "platform/services.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kFolderName = "vx_run_time";

// Only ASCII A-Z are folded to lower case; every other byte is compared as it is.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Length of the "C:\vx_run_time" prefix (with its separator when present), or 0.
std::size_t runTimePrefixLength(std::string_view text) {
    constexpr std::string_view drive = "c:";
    // The shortest match is "c:", a separator and the 11-character folder name, 14 characters in
    // all. "C:/vx_run_time" gives 14, "C:\vx_run_time\logs" gives 15, and "C:\vx_run_timex" gives
    // 0.
    if (text.size() < drive.size() + 1 + kFolderName.size())
        return 0;
    if (!equalsIgnoringCase(text.substr(0, 2), drive))
        return 0;
    if (text[2] != '\\' && text[2] != '/')
        return 0;
    if (!equalsIgnoringCase(text.substr(3, kFolderName.size()), kFolderName))
        return 0;
    std::size_t end = 3 + kFolderName.size();
    if (end == text.size())
        return end;
    if (text[end] != '\\' && text[end] != '/')
        return 0;
    return end + 1;
}

}  // namespace

std::filesystem::path userRunTimeFolder() {
    // HOME first, as every program here takes it; a relative one names no folder.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / kFolderName;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // 16384 bytes are used when sysconf gives no usable size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // The buffer is doubled while it is too small, up to 1 MiB. Any other failure, or no entry,
    // leaves found null.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // No entry, or a home that is not absolute, gives an empty path.
    if (!found || !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return std::filesystem::path(found->pw_dir) / kFolderName;
}

bool isRunTimePath(const std::string& text) { return runTimePrefixLength(text) != 0; }

std::filesystem::path mapRunTimePath(const std::string& text, const std::filesystem::path& folder) {
    std::size_t prefix = runTimePrefixLength(text);
    if (prefix == 0)
        return std::filesystem::path(text);
    std::string rest = text.substr(prefix);
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    // "C:\vx_run_time" alone maps to folder itself; "C:\vx_run_time\logs\a.txt" maps to
    // folder/logs/a.txt.
    return rest.empty() ? folder : folder / rest;
}

std::filesystem::path mapRunTimePath(const std::string& text) {
    return mapRunTimePath(text, services().runTimeFolder());
}

bool createPrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty())
        return false;
    std::error_code ec;
    // An existing directory keeps its mode.
    if (std::filesystem::is_directory(folder, ec))
        return true;
    if (folder.has_parent_path() && folder.parent_path() != folder)
        std::filesystem::create_directories(folder.parent_path(), ec);
    // If mkdir fails, for example because another process created the folder first, the check
    // below still reports whether it exists.
    if (::mkdir(folder.c_str(), 0700) == 0)
        ::chmod(folder.c_str(), 0700);  // exactly owner-only, whatever the umask
    return std::filesystem::is_directory(folder, ec);
}

bool createRunTimeFolder() { return createPrivateFolder(services().runTimeFolder()); }

}  // namespace platform
