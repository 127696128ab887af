/*
 * Decides which start is first with flock on a lock file in the folder. The first copy then
 * listens on a user-only local socket beside that file, and later starts connect to it and send
 * the token. acquire drives the order: it calls listen when it wins the lock, or
 * sendRestoreRequest when another copy holds it. accept reads each connection up to the token's
 * length and runs the restore handler on an exact match.
 */
#include "platform/single_instance.h"

#include "platform/runtime_folder.h"
#include "platform/services.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kClientTimeoutMs = 2000;  // how long a second start tries to reach the first
constexpr int kPeerTimeoutMs = 1000;    // how long the first waits for a request's bytes

}  // namespace

SingleInstance::SingleInstance(std::string name) : SingleInstance(std::move(name), defaultFolder()) {}

SingleInstance::SingleInstance(std::string name, std::filesystem::path folder)
    : name_(std::move(name)), folder_(std::move(folder)), token_(name_ + "\n") {}

SingleInstance::~SingleInstance() { release(); }

std::filesystem::path SingleInstance::defaultFolder() { return services().runTimeFolder(); }

bool SingleInstance::acquire() {
    if (held_)
        return true;
    // The result is ignored; if the folder cannot be made, open fails below and this copy counts
    // as first.
    createPrivateFolder(folder_);
    std::filesystem::path lockPath = folder_ / (name_ + ".lock");
    // O_NOFOLLOW refuses a symlinked lock file, and O_CLOEXEC keeps started child processes from
    // inheriting the lock.
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        held_ = true;  // cannot tell: behave as the first copy
        return true;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another copy holds the lock. Other flock errors make this copy
        // first, but without a listener.
        bool heldElsewhere = errno == EWOULDBLOCK;
        ::close(lockFd_);
        lockFd_ = -1;
        if (heldElsewhere) {
            sendRestoreRequest();
            return false;
        }
        held_ = true;
        return true;
    }
    held_ = true;
    listen();
    return true;
}

void SingleInstance::listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a copy that was killed; we hold the lock, so it is stale.
    QLocalServer::removeServer(socketPath());
    if (!server_->listen(socketPath())) {
        server_.reset();  // the guard still holds; only restore requests are lost
        return;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
}

void SingleInstance::accept() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        // Capping the buffer at the token's size keeps a peer from making Qt buffer more.
        peer->setReadBufferSize(static_cast<qint64>(token_.size()));
        auto received = std::make_shared<std::string>();
        auto finish = [peer] {
            peer->disconnect();
            peer->abort();
            peer->deleteLater();
        };
        auto readSome = [this, peer, received, finish] {
            // Never more than the token's length is read.
            qint64 room = static_cast<qint64>(token_.size() - received->size());
            QByteArray chunk = peer->read(room);
            received->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
            // Every chunk must continue the token. With "app\n", the bytes "ap" keep the
            // connection open and "ax" drops it at once.
            if (token_.compare(0, received->size(), *received) != 0) {
                finish();
                return;
            }
            if (received->size() == token_.size()) {
                // The connection is closed before the handler runs.
                finish();
                if (restore_)
                    restore_();
            }
        };
        QObject::connect(peer, &QLocalSocket::readyRead, peer, readSome);
        QObject::connect(peer, &QLocalSocket::disconnected, peer, finish);
        // The timer belongs to peer, so it does not fire once peer is deleted.
        QTimer::singleShot(kPeerTimeoutMs, peer, finish);
        // Bytes that arrived before the signals were connected raise no new readyRead, so they are
        // read here.
        if (peer->bytesAvailable() > 0)
            readSome();
    }
}

void SingleInstance::sendRestoreRequest() {
    const QString path = socketPath();
    QDeadlineTimer deadline(kClientTimeoutMs);
    // The first copy may hold the lock a moment before it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        // At least 1 ms, so a nearly expired deadline never passes 0 or a negative wait.
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(token_.data(), static_cast<qint64>(token_.size()));
            socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            socket.disconnectFromServer();
            return;
        }
        // With 50 ms between attempts, the 2-second budget allows about 40 tries.
        QThread::msleep(50);
    }
}

QString SingleInstance::socketPath() const { return QString::fromStdString((folder_ / (name_ + ".socket")).string()); }

void SingleInstance::release() {
    // The server is closed first, so no connection arrives while its socket file is removed.
    server_.reset();
    // Only a copy holding a real lock removes the socket file. A copy that became first through a
    // failure has no lock file descriptor and leaves the files alone.
    if (held_ && lockFd_ >= 0) {
        QLocalServer::removeServer(socketPath());
        ::flock(lockFd_, LOCK_UN);
        ::close(lockFd_);
    }
    lockFd_ = -1;
    held_ = false;
}

}  // namespace platform
