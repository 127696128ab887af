/*
 * Sends log lines either to the dialog's list or, while writeToFile is set, to a per-run file in
 * the run-time folder. The file is opened on the first line written and kept open until close().
 * If the folder is unknown, or opening or writing fails, the line goes to the list, writeToFile is
 * cleared and the view is told to refresh its check box.
 */
#include "emulator/engine/message_log.h"

#include "platform/local_time.h"
#include "platform/runtime_folder.h"
#include "platform/services.h"

namespace sorvint {

std::string logFileName(const std::tm& localTime, long processId) {
    return "motion_sorvint" + platform::formatTime(localTime, "%Y%d%m %H%M") + " " + std::to_string(processId) + ".log";
}

std::string logFileLine(const std::tm& localTime, const std::string& text) {
    // Each line starts with a newline, so the file begins with an empty line and has no trailing
    // newline.
    return "\n[" + platform::logTimeStamp(localTime) + "] " + text;
}

MessageLog::MessageLog(platform::SystemServices& services, View* view) : services_(services), view_(view) {}

void MessageLog::log(const std::string& text) {
    if (writeToFile)
        writeLogFile(text);
    else
        toList(text);
}

void MessageLog::logData(const std::string& text) {
    if (displayLogData)
        log(text);
}

void MessageLog::onWriteToFileClicked() { toList(kRedirectedLine); }

void MessageLog::close() {
    if (file_.is_open())
        file_.close();
}

void MessageLog::toList(const std::string& line) {
    if (view_)
        view_->appendLine(line);
}

// Opening truncates, and it is tried only while the stream is closed, so one run's lines append to
// one file.
void MessageLog::writeLogFile(const std::string& line) {
    if (!writeToFile)
        return;
    if (!file_.is_open()) {
        const std::filesystem::path folder = services_.runTimeFolder();
        if (!folder.empty()) {
            platform::createPrivateFolder(folder);  // a failure shows as a failed open
            const std::filesystem::path path = folder / logFileName(services_.localTime(), services_.processId());
            file_.open(path, std::ios::out | std::ios::trunc);
            // path_ is set only after a successful open, keeping filePath() empty otherwise.
            if (file_.is_open())
                path_ = path;
        }
    }
    if (file_.is_open()) {
        file_ << logFileLine(services_.localTime(), line);
        if (file_)
            return;
        file_.clear();  // a later line may get through again
    }
    // Any failure to write lands here: the line still reaches the list, and later lines go to the
    // list until the box is ticked again.
    toList(line);
    writeToFile = 0;
    if (view_)
        view_->writeToFileCleared();
}

}  // namespace sorvint
