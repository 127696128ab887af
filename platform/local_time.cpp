/*
 * Formats std::tm values through std::put_time on a stream fixed to the classic locale; the "Now"
 * variants take the local time from services().
 */
#include "platform/local_time.h"

#include "platform/services.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace platform {

std::string formatTime(const std::tm& time, const char* format) {
    std::ostringstream out;
    // Without this, %b and digits would follow the stream's default global locale.
    out.imbue(std::locale::classic());
    out << std::put_time(&time, format);
    return out.str();
}

std::string logTimeStamp(const std::tm& time) { return formatTime(time, "%Y-%b-%d %H:%M:%S"); }

std::string formatLocalTimeNow(const char* format) { return formatTime(services().localTime(), format); }

std::string logTimeStampNow() { return logTimeStamp(services().localTime()); }

}  // namespace platform
