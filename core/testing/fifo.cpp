#include "core/testing/fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

namespace core_testing {

bool makeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool finishesWithin(const std::function<void()>& work, const std::filesystem::path& fifo,
                    std::chrono::milliseconds limit) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(limit) == std::future_status::ready) {
        done.get();
        return true;
    }
    // A write end opens only while a reader waits, and closing it at once
    // leaves that reader an empty FIFO. A read end always opens; it is held
    // until the end, so a released writer never writes into a closed FIFO.
    int readEnd = -1;
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        const int writeEnd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writeEnd >= 0)
            ::close(writeEnd);
        if (readEnd < 0)
            readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (readEnd >= 0)
        ::close(readEnd);
    done.get();
    return false;
}

}  // namespace core_testing
