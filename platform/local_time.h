#pragma once
// Local time as text, always in the C locale (English month names, ASCII
// digits) whatever the user's locale is.

#include <ctime>
#include <string>

namespace platform {

// strftime-style formatting of `time`, e.g. "%Y%d%m %H%M".
std::string formatTime(const std::tm& time, const char* format);

// The log-line stamp "2016-Mar-04 09:15:30".
std::string logTimeStamp(const std::tm& time);

// The same two for the local time of services().
std::string formatLocalTimeNow(const char* format);
std::string logTimeStampNow();

}  // namespace platform
