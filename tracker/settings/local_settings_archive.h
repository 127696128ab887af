#pragma once

#include <istream>
#include <ostream>

#include <boost/shared_ptr.hpp>

class LocalSettingsBase;

// The text archive of one settings pointer, exported as "LocalSettings".
// Both throw on failure (a damaged archive, an unknown export key).
void saveLocalSettingsArchive(std::ostream& out, const boost::shared_ptr<LocalSettingsBase>& settings);
boost::shared_ptr<LocalSettingsBase> loadLocalSettingsArchive(std::istream& in);
