#pragma once
// Runs a test body on a thread of its own with a stack of a chosen size, so
// that a test of how deep something recurses does not depend on the stack
// the test program happens to get.

#include <cstddef>
#include <functional>

namespace core_testing {

// Runs `body` on a new thread whose stack is `bytes` long and waits for it.
// False when no such thread could be started.
bool runOnStack(std::size_t bytes, const std::function<void()>& body);

}  // namespace core_testing
