#pragma once

#include "core/protocol/types/client_settings.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace pontel {

// What the per-frame output reads of the controller client. No view at all
// means there is no client.
class ControllerView {
public:
    virtual ~ControllerView() = default;

    // The kept camera configuration, or nullptr when none was received (or the
    // last one was of another class).
    virtual const NaturalPointConfig* cameraConfig() const = 0;
    // Changes whenever the kept configuration is replaced or changed: what
    // the output resolved from it is resolved again.
    virtual std::uint64_t configRevision() const = 0;
    // Set while the last tracking-mode message named mode 1: the controller's
    // beacon properties are then left out.
    virtual bool trackingModeOne() const = 0;
    // The current show chapter, -1 before any.
    virtual int chapter() const = 0;
};

// A view held by value, for callers that keep the client's state themselves.
class ControllerSnapshot : public ControllerView {
public:
    boost::shared_ptr<const NaturalPointConfig> config;
    std::uint64_t revision = 0;  // raised by whoever changes `config` in place
    bool trackingMode = false;
    int currentChapter = -1;

    const NaturalPointConfig* cameraConfig() const override { return config.get(); }
    std::uint64_t configRevision() const override { return revision; }
    bool trackingModeOne() const override { return trackingMode; }
    int chapter() const override { return currentChapter; }
};

}  // namespace pontel
