// One running program per data folder. Two programs on one folder would
// write the same stored settings and lose each other's edits, so a start that
// finds another one running asks it to show its window and leaves.
//
// The claim is an advisory lock on a file in the folder; the running program
// listens on a local socket beside it. Neither needs a session bus. Both
// descriptors are close-on-exec: no child (terminal program, opener, a
// restarted copy of the program) inherits them, so the lock ends with the
// process that took it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "util/unique_fd.hpp"

namespace borvane {

struct InstanceClaim {
    enum class Outcome {
        First,      // this process is the program for the folder
        Forwarded,  // the running program acknowledged the request to show itself
        NoAnswer,   // another one holds the folder but did not answer in time
    };
    Outcome outcome = Outcome::First;
    UniqueFd lock;      // held while this process runs (First only)
    UniqueFd listener;  // requests of later starts arrive here (First only)
    std::string note;   // why the claim could not be enforced or answered
};

// Claims `folder` (created when missing). When another process holds it, asks
// that one to show itself; one that is going away (a restart hands over by
// exiting) releases the lock, so this keeps trying to take it for up to
// `patience`. A folder that cannot hold a lock is not enforced: the outcome
// is First with `note` saying why.
InstanceClaim claim_instance(const std::string& folder, std::chrono::milliseconds patience);

// Accepts the waiting requests on `listener` (non-blocking), calls `show` once
// for the accepted ones from the same user and acknowledges each.
void answer_instance_requests(int listener, const std::function<void()>& show);

}  // namespace borvane
