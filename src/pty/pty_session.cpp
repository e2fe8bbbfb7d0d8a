/*
 * Defines the session types' special members here, where the child, backlog and terminal types are
 * complete, as their unique_ptr members require.
 */
#include "pty/pty_session.hpp"

#include "pty/output_backlog.hpp"
#include "pty/pty_child.hpp"
#include "pty/pty_pair.hpp"

namespace borvane {

ChildSlot::ChildSlot() = default;
ChildSlot::~ChildSlot() = default;

PtySession::PtySession()
    : child(std::make_shared<ChildSlot>()),
      generation(std::make_shared<std::atomic<std::uint64_t>>(0)),
      output(std::make_shared<OutputBacklog>()) {}
PtySession::~PtySession() = default;
PtySession::PtySession(PtySession&&) noexcept = default;
PtySession& PtySession::operator=(PtySession&&) noexcept = default;

}  // namespace borvane
