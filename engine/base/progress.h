// How long copies, packs and unpacks report how far they got, and how a
// caller stops them.
#pragma once

#include <cstdint>
#include <functional>

namespace qel {

// Called by long copy, pack and unpack loops about every ProgressBytes bytes
// moved, with the bytes of the current file moved so far. Returning false
// stops the operation, which then fails as if a write had failed and leaves
// no output.
using BlockProgress = std::function<bool(std::uint64_t bytesDone)>;
constexpr std::uint64_t ProgressBytes = 1u << 20;

} // namespace qel
