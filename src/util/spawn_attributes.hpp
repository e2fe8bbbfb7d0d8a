// Spawn attributes that give a new program default signal dispositions and an
// empty signal mask, whatever the host has set for itself.
#pragma once

#include <signal.h>
#include <spawn.h>

namespace borvane {

class CleanSignalAttributes {
public:
    CleanSignalAttributes() {
        posix_spawnattr_init(&attr_);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~CleanSignalAttributes() { posix_spawnattr_destroy(&attr_); }
    CleanSignalAttributes(const CleanSignalAttributes&) = delete;
    CleanSignalAttributes& operator=(const CleanSignalAttributes&) = delete;

    // Adds posix_spawn flags (POSIX_SPAWN_SETSID, ...) to the ones set here.
    void add_flags(short flags) {
        short current = 0;
        posix_spawnattr_getflags(&attr_, &current);
        posix_spawnattr_setflags(&attr_, static_cast<short>(current | flags));
    }

    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

}  // namespace borvane
