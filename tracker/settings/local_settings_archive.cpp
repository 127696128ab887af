/*
 * Writes and reads one settings pointer as a text archive. The export registration lets a
 * LocalSettingsBase pointer carry a LocalSettings object.
 */
#include "tracker/settings/local_settings_archive.h"

#include <boost/serialization/shared_ptr.hpp>

#include "core/protocol/archive/export.h"
#include "tracker/settings/local_settings.h"

VEXMARK_EXPORT_IMPLEMENT(LocalSettings)

void saveLocalSettingsArchive(std::ostream& out, const boost::shared_ptr<LocalSettingsBase>& settings) {
    // The archive writes its closing line end when it is destroyed.
    vexmark::archive::TextOArchive archive(out);
    archive << settings;
}

boost::shared_ptr<LocalSettingsBase> loadLocalSettingsArchive(std::istream& in) {
    vexmark::archive::TextIArchive archive(in);
    boost::shared_ptr<LocalSettingsBase> settings;
    // This yields whatever class the export key names, or null. The caller narrows it.
    archive >> settings;
    return settings;
}
