// A signal that ends the channels' waits at once: another thread or a signal handler triggers
// it, and every wait polls its descriptor alongside the one it waits on.
#pragma once

namespace platform {

class CancelSignal {
public:
    // A signal that is not triggered. Should the system refuse the descriptor, the signal is
    // not Usable() and never ends a wait.
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    bool Usable() const { return fd_ >= 0; }

    // Ends every wait that polls this signal, now and until Reset. Safe in a signal handler and
    // from any thread: one write() and nothing else.
    void Trigger() const noexcept;
    // Clears the signal, so that waits run their full time again. For the owner, between
    // operations.
    void Reset() const;
    // True from Trigger until Reset.
    bool IsTriggered() const;

    // The descriptor that becomes readable when triggered; -1 when not Usable().
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace platform
