// How host events reach the page: the host hands the page's web process one
// end of a socket pair, in a message to the page named `kPageChannelMessage`,
// and the page extension (src/page) reads batches from it and hands each to
// the page's `kPageDeliverFunction` together with a function the page calls
// once its listeners have taken the batch. The extension then writes
// `kPageTakenByte` back, and only then does the host send the next batch.
//
// On the socket a batch is `kPageFrameHead` bytes of its length (unsigned,
// this machine's byte order: both ends are on it), then the batch.
#pragma once

#include <cstddef>

namespace borvane {

inline constexpr const char* kPageChannelMessage = "borvane-events";
inline constexpr const char* kPageDeliverFunction = "__BORVANE_DELIVER__";
inline constexpr char kPageTakenByte = 'n';
inline constexpr std::size_t kPageFrameHead = 4;

}  // namespace borvane
