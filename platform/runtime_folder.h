#pragma once
// The run-time folder of logs and recordings. Settings keep the Windows
// texts "C:\vx_run_time\" and "C:/vx_run_time/"; on this system that folder
// is vx_run_time/ in the user's home folder, and is made owner-only when it
// is first created.

#include <filesystem>
#include <string>

namespace platform {

// ~/vx_run_time: in HOME when it is set and absolute, else in the home folder
// the password database gives the user; empty when neither names one.
std::filesystem::path userRunTimeFolder();

// True when `text` names the run-time folder or something in it, as
// "C:\vx_run_time\..." or "C:/vx_run_time/..." (letter case ignored, as Windows does).
bool isRunTimePath(const std::string& text);

// A file name as the settings or the program spell it, made usable here:
// inside the run-time folder it is mapped into `folder` (backslashes becoming
// slashes); any other name is returned as it is.
std::filesystem::path mapRunTimePath(const std::string& text, const std::filesystem::path& folder);
// The same with the run-time folder of services().
std::filesystem::path mapRunTimePath(const std::string& text);

// Creates `folder` (and missing parents) when it does not exist, the folder
// itself with mode 0700. An existing folder is left as it is. False when the
// folder is not there afterwards.
bool createPrivateFolder(const std::filesystem::path& folder);
// createPrivateFolder of the run-time folder of services().
bool createRunTimeFolder();

}  // namespace platform
