// The controller client's payload dispatch on bytes from outside, with the
// link up so replies are encoded and posted too.

#include "tracker/network/tests/network_test_support.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Harness {
    std::shared_ptr<network_test::TcpLog> log = std::make_shared<network_test::TcpLog>();
    ControllerCommModel model;
    vexmark::comm::Messenger messenger{network_test::fakeTcpFactory(log)};
    network_test::RecordingDialog dialog{model};
    PontelVXClient client{&dialog};

    Harness() {
        model.messenger = &messenger;
        model.connected = 1;
        model.active = 1;
        // Settings reports and command toggles stay inside the fake link.
        dialog.onCommand = [this](const vexmark::protocol::CommandMessage&) {
            client.connect("127.0.0.1", "Pontel", 12000);
        };
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 20480)
        return 0;
    static Harness h;
    h.client.dispatchMessage(std::vector<char>(data, data + size));
    // Keep memory flat over long runs.
    h.log->ops.clear();
    h.log->payloads.clear();
    h.log->tags.clear();
    h.dialog.lines.clear();
    h.dialog.calls.clear();
    h.model.connected = 1;
    h.model.active = 1;
    return 0;
}
