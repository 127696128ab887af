#pragma once

#include <functional>
#include <string>

class LocalSettings;

// The dialog refuses to move a control value outside its limits back into
// the settings, and then every handler that needs the exchange stops. A bad
// value read from the file would block them all, so it is replaced by its
// default here, with one log line per value.
void replaceOutOfRangeSettings(LocalSettings& settings, const std::function<void(const std::string&)>& log);
