// Reading and writing a test peer's descriptor (pty, socket or pipe) with a time limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Reads up to `count` bytes from `fd`, waiting at most `timeoutMs` in all. Returns what arrived.
Bytes ReadFor(int fd, std::size_t count, int timeoutMs);

// Writes all of `bytes`; on a socket without raising SIGPIPE. Stops at the first failure.
void WriteAll(int fd, const Bytes& bytes);
