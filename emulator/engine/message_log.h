#pragma once
// The emulator's message log: lines go to the dialog's list, or to a log
// file in the run-time folder while "Write to File" is ticked.

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace platform {
class SystemServices;
}

namespace sorvint {

inline constexpr const char* kRedirectedLine = "Dashboard output re-directed";
// The log list keeps this many lines; the oldest go first.
inline constexpr int kMaxLogLines = 10000;

class MessageLog {
public:
    // The list box of the dialog.
    class View {
    public:
        virtual ~View() = default;
        // Appends a line and selects the list's last line.
        virtual void appendLine(const std::string& line) = 0;
        // "Write to File" was cleared after a file failure: refresh the form.
        virtual void writeToFileCleared() = 0;
    };

    MessageLog(platform::SystemServices& services, View* view);
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // Check boxes 1012 and 1027, bound by the dialog's data exchange.
    int writeToFile = 0;
    int displayLogData = 0;

    void log(const std::string& text);
    // Per-packet detail; only while displayLogData is set.
    void logData(const std::string& text);
    // After the dialog has read "Write to File": the list gets kRedirectedLine.
    void onWriteToFileClicked();

    // The file of this run once opened; empty before.
    const std::filesystem::path& filePath() const { return path_; }
    // Flushes and closes the file (the dialog's destruction).
    void close();

private:
    void writeLogFile(const std::string& line);
    void toList(const std::string& line);

    platform::SystemServices& services_;
    View* view_;
    std::ofstream file_;
    std::filesystem::path path_;
};

// "motion_sorvint" + local time "%Y%d%m %H%M" + " " + pid + ".log".
std::string logFileName(const std::tm& localTime, long processId);
// "\n[2016-Mar-04 09:15:30] " + text.
std::string logFileLine(const std::tm& localTime, const std::string& text);

}  // namespace sorvint
