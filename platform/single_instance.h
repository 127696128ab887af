#pragma once
// One running copy per user: the first start holds a lock that the kernel
// drops when the process ends however it ends; a later start finds it held,
// sends the restore request to the running copy and ends. The request
// travels over a local socket that only the user can reach; the running
// copy reads at most the length of its fixed token and accepts nothing else.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QString;

namespace platform {

class SingleInstance {
public:
    // `name` names the lock, the socket and the token ("_VX_PONTEL_ONNMESSAGE").
    // The folder is the run-time folder, so a run with another HOME is
    // another user's run.
    explicit SingleInstance(std::string name);
    SingleInstance(std::string name, std::filesystem::path folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this is the first copy (also when the lock cannot be made at
    // all: a failure never stops the program). False when another copy holds
    // it; the restore request has then been sent, as far as it could be.
    bool acquire();
    bool isFirst() const { return held_; }
    // Called on the GUI thread for every valid restore request.
    void onRestoreRequest(std::function<void()> handler) { restore_ = std::move(handler); }
    // Lets the next start be the first (also done by the destructor).
    void release();

    // The guard's default folder for this user.
    static std::filesystem::path defaultFolder();

private:
    void listen();
    void accept();
    void sendRestoreRequest();
    QString socketPath() const;

    std::string name_;
    std::filesystem::path folder_;
    std::string token_;
    int lockFd_ = -1;
    bool held_ = false;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> restore_;
};

}  // namespace platform
