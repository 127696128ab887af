/*
 * Routes each log line by the switches of the SysConfig passed in: it is dropped, appended to a
 * file, or left to the caller's table. The file is opened on the first line that needs it, in a
 * private folder under the mapped run-time path, and kept for later lines. A failed open or write
 * turns logToFile off in that config, so later calls stop trying the file.
 */
#include "relay/app/system_log_writer.h"

#include "platform/local_time.h"
#include "platform/runtime_folder.h"
#include "platform/services.h"

namespace relay {

std::string SystemLogWriter::fileName() {
    return "quorvane" + platform::formatLocalTimeNow("%Y%d%m %H%M") + std::to_string(platform::services().processId()) +
           ".log";
}

std::filesystem::path SystemLogWriter::filePath() const {
    return file_ ? std::filesystem::path(file_->fileName().toStdString()) : std::filesystem::path();
}

bool SystemLogWriter::open(const SysConfig& config) {
    const std::filesystem::path folder = platform::mapRunTimePath(config.runTimeFolder);
    if (!platform::createPrivateFolder(folder))
        return false;
    auto file = std::make_unique<QFile>(QString::fromStdString((folder / fileName()).string()));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    file_ = std::move(file);
    return true;
}

LogRoute SystemLogWriter::write(SysConfig& config, const QString& text) {
    if (!config.enableLogging)
        return LogRoute::Dropped;
    if (!config.logToFile)
        return LogRoute::Table;
    if (!file_ && !open(config)) {
        config.logToFile = false;
        return LogRoute::Dropped;
    }
    // The newline leads rather than trails, so the file starts with an empty line and its last
    // line has no line end.
    const QByteArray line = "\n[" + QByteArray::fromStdString(platform::logTimeStampNow()) + "] " + text.toUtf8();
    // Flushed per line: a program that is killed keeps its log up to the end.
    if (file_->write(line) == line.size() && file_->flush())
        return LogRoute::File;
    config.logToFile = false;
    return LogRoute::Table;
}

}  // namespace relay
