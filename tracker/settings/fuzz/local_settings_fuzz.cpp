// "pontel_local_settings.xml" of any content: the reader always hands back
// settings within the dialog's limits, and what it hands back is written and
// read again unchanged.

#include "cmake/fuzz_scratch_file.h"
#include "tracker/settings/local_settings_archive.h"
#include "tracker/settings/local_settings_file.h"
#include "tracker/settings/local_settings_limits.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

std::string archiveText(const boost::shared_ptr<LocalSettings>& settings) {
    std::ostringstream out;
    saveLocalSettingsArchive(out, settings);
    return std::move(out).str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_scratch::File input(localSettingsFileName);
    static const fuzz_scratch::File output(std::string("out_") + localSettingsFileName);
    input.write(data, size);

    const boost::shared_ptr<LocalSettings> settings = LocalSettingsFile(input.path()).read();
    if (!settings)
        std::abort();
    // Already within the limits: a second pass has nothing to replace.
    bool replaced = false;
    replaceOutOfRangeSettings(*settings, [&](const std::string&) { replaced = true; });
    if (replaced)
        std::abort();

    if (!LocalSettingsFile(output.path()).write(settings))
        std::abort();
    int lines = 0;
    const boost::shared_ptr<LocalSettings> reread =
        LocalSettingsFile(output.path(), [&](const std::string&) { ++lines; }).read();
    if (!reread || lines != 0 || archiveText(reread) != archiveText(settings))
        std::abort();
    return 0;
}
