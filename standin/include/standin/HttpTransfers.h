#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace standin {

// The host's HTTP transfers in flight, one thread each. The host waits for all
// of them before a plugin library goes away, so that no progress or completion
// callback runs into unmapped code.
class HttpTransfers {
public:
    HttpTransfers() = default;
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // Runs the transfer on a thread of its own; returns at once.
    void Start(std::function<void()> transfer);
    // Blocks until every transfer started so far has finished, callbacks and
    // all, and joins their threads.
    void WaitForAll();
    std::size_t InFlight() const;
    // While held, a finished transfer waits before its completion callback,
    // its last progress report drawn (for the demo's screenshots).
    void HoldCompletions(bool hold);
    void WaitWhileCompletionsHeld();

private:
    struct Transfer {
        std::thread thread;
        bool done = false;
    };
    void JoinFinishedLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::list<Transfer> transfers_;
    bool holdCompletions_ = false;
    std::condition_variable released_;
};

}  // namespace standin
