/*
 * Runs a callable on a new POSIX thread with a stack size chosen by the caller, joins it, and
 * reports whether the thread could be started.
 */
#include "core/testing/small_stack.h"

#include <pthread.h>

namespace core_testing {

bool runOnStack(std::size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_t thread;
    // A size that pthread_attr_setstacksize refuses stops the chain, so no thread is created. The
    // captureless lambda converts to the function pointer pthread_create needs and calls `body`
    // through the passed pointer.
    const bool started =
        pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_create(
                                                            &thread, &attr,
                                                            [](void* arg) -> void* {
                                                                (*static_cast<const std::function<void()>*>(arg))();
                                                                return nullptr;
                                                            },
                                                            const_cast<std::function<void()>*>(&body)) == 0;
    // Joining before returning keeps `body` alive for the whole run of the thread.
    pthread_attr_destroy(&attr);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}

}  // namespace core_testing
