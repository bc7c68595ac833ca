#include "platform/cancel_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

namespace platform {

CancelSignal::CancelSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelSignal::~CancelSignal() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void CancelSignal::Trigger() const noexcept {
    if (fd_ < 0) {
        return;
    }
    // The counter only grows, and stays readable, until Reset. A counter already at its limit
    // refuses the write (EAGAIN) and is triggered all the same.
    const std::uint64_t one = 1;
    const int saved = errno;  // a signal handler must leave errno as it found it
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    errno = saved;
}

void CancelSignal::Reset() const {
    if (fd_ < 0) {
        return;
    }
    std::uint64_t count = 0;
    while (read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool CancelSignal::IsTriggered() const {
    if (fd_ < 0) {
        return false;
    }
    pollfd entry{fd_, POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
}

}  // namespace platform
