/*
 * Gives each namespace a function-local static category and builds error codes from it, so codes
 * of the two namespaces carry distinct category objects and never compare equal.
 */
#include "core/messaging/comm_error.h"

namespace udp_comm {

const CommErrorCategory& CommErrorCategory::instance() {
    static const CommErrorCategory category;
    return category;
}

boost::system::error_code makeError(CommError e) { return {static_cast<int>(e), CommErrorCategory::instance()}; }

}  // namespace udp_comm

namespace vexmark::comm {

const CommErrorCategory& CommErrorCategory::instance() {
    static const CommErrorCategory category;
    return category;
}

boost::system::error_code makeError(CommError e) { return {static_cast<int>(e), CommErrorCategory::instance()}; }

}  // namespace vexmark::comm
