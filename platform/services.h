#pragma once
// The process facts application code asks the system for, behind one
// replaceable object so tests can pin the clock, the time and the rest.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace platform {

// Largest value of SystemServices::random(), the range of the original generator.
constexpr int kRandomMax = 32767;

class SystemServices {
public:
    virtual ~SystemServices() = default;
    // Steady clock in nanoseconds; never goes back.
    virtual std::int64_t monotonicNanoseconds() = 0;
    // The wall clock broken down in the local time zone.
    virtual std::tm localTime() = 0;
    virtual long processId() = 0;
    virtual std::string currentFolder() = 0;
    // The folder that the settings name "C:\vx_run_time\" (see runtime_folder.h);
    // empty when the user's home folder is unknown.
    virtual std::filesystem::path runTimeFolder() = 0;
    virtual unsigned processorCount() = 0;
    // Pseudo-random numbers 0..kRandomMax, as srand()/rand().
    virtual void seedRandom(unsigned seed) = 0;
    virtual int random() = 0;
};

// The real system.
class RealSystemServices : public SystemServices {
public:
    std::int64_t monotonicNanoseconds() override;
    std::tm localTime() override;
    long processId() override;
    std::string currentFolder() override;
    std::filesystem::path runTimeFolder() override;
    unsigned processorCount() override;
    void seedRandom(unsigned seed) override;
    int random() override;

private:
    std::uint32_t randomState_ = 1;
};

// The services in use; the real ones unless replaced.
SystemServices& services();
// Replaces the services (not owned) and returns the ones it replaced
// (nullptr: the real ones); nullptr goes back to the real ones.
SystemServices* setServices(SystemServices* replacement);

// Replaces the services for the lifetime of this object.
class ScopedServices {
public:
    explicit ScopedServices(SystemServices& replacement) : previous_(setServices(&replacement)) {}
    ~ScopedServices() { setServices(previous_); }
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    SystemServices* previous_;
};

}  // namespace platform
