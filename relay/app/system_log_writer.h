#pragma once
// Where one log line of the relay goes under the switches of its SysConfig:
// nowhere, to the log file in the run-time folder, or to the system-log table.

#include "relay/engine/sys_config.h"

#include <QFile>
#include <QString>

#include <filesystem>
#include <memory>

namespace relay {

enum class LogRoute { Dropped, File, Table };

class SystemLogWriter {
public:
    // Writes `text` to the file when "To File" is on and returns where the
    // line went; Table means the caller shows it. A file that cannot be
    // opened switches "To File" off and drops that line; a failed write
    // switches it off and hands the line to the table.
    LogRoute write(SysConfig& config, const QString& text);

    // The open log file; empty before the first file line.
    std::filesystem::path filePath() const;

    // "quorvane" + local time as "%Y%d%m %H%M" + process id + ".log".
    static std::string fileName();

private:
    bool open(const SysConfig& config);

    std::unique_ptr<QFile> file_;
};

}  // namespace relay
