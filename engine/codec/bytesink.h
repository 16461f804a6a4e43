// The receiver of bytes that every codec loop hands its output to.
#pragma once

#include <cstddef>
#include <functional>

namespace qel {

// Receives bytes in order; returning false stops the transfer as a failure
// (a write that failed).
using ByteSink = std::function<bool(const unsigned char* data, std::size_t length)>;

} // namespace qel
