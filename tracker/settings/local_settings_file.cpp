#include "tracker/settings/local_settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "tracker/settings/local_settings_archive.h"
#include "tracker/settings/local_settings_limits.h"

namespace {

// The version text is short; a file without '$' near its start is not ours.
constexpr std::size_t maxVersionLength = 64;

bool writeAll(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

boost::shared_ptr<LocalSettings> createDefaultLocalSettings() {
  return boost::shared_ptr<LocalSettings>(new LocalSettings);
}

LocalSettingsFile::LocalSettingsFile(std::filesystem::path path, Log log)
    : path_(std::move(path)), log_(std::move(log)) {}

std::filesystem::path LocalSettingsFile::temporaryPath() const {
  std::filesystem::path tmp = path_;
  tmp += ".tmp";
  return tmp;
}

void LocalSettingsFile::print(const std::string& line) const {
  if (log_) log_(line);
}

boost::shared_ptr<LocalSettings> LocalSettingsFile::read() const {
  std::ifstream in(path_, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    print("Local setting file is not found. Default settings applied");
    return createDefaultLocalSettings();
  }
  try {
    std::string version;
    char c = 0;
    while (version.size() <= maxVersionLength && in.get(c) && c != '$') version.push_back(c);
    if (!in || c != '$' || version != localSettingsVersion) {
      print("Incorrect configuration file version");
      return createDefaultLocalSettings();
    }
    // An object of another class (a plain base) or no object at all leaves
    // the tracker without its settings: treat it as a damaged archive.
    auto loaded = boost::dynamic_pointer_cast<LocalSettings>(loadLocalSettingsArchive(in));
    if (!loaded) throw std::runtime_error("not a LocalSettings");
    replaceOutOfRangeSettings(*loaded, log_);
    return loaded;
  } catch (...) {
    print("Error reading local settings. Default settings applied");
    return createDefaultLocalSettings();
  }
}

bool LocalSettingsFile::write(const boost::shared_ptr<LocalSettingsBase>& settings) const {
  if (!settings) return false;
  std::string text;
  try {
    std::ostringstream out;
    out << localSettingsVersion << '$';
    saveLocalSettingsArchive(out, settings);
    if (!out) return false;
    text = std::move(out).str();
  } catch (...) {
    return false;
  }

  const std::filesystem::path tmp = temporaryPath();
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  std::error_code ec;
  if (written && closed) {
    std::filesystem::rename(tmp, path_, ec);
    if (!ec) return true;
  }
  std::filesystem::remove(tmp, ec);
  return false;
}
