#pragma once

#include <QFile>
#include <QIcon>
#include <QString>

namespace relay {

// The icon of a compiled-in resource, or no icon when it is not compiled in
// (a QIcon made from a missing file is not null).
inline QIcon resourceIcon(const QString& path) { return QFile::exists(path) ? QIcon(path) : QIcon(); }

}  // namespace relay
