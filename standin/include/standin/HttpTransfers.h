#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace standin {

// The host's HTTP transfers in flight, one thread each. Before a plugin
// library goes away the host cancels what is still running and waits for the
// transfers to wind up, so that no progress or completion callback runs into
// unmapped code.
class HttpTransfers {
public:
    // What a transfer sees of the host's wish to stop it.
    class Cancel {
    public:
        bool Requested() const;
        // While set, wake runs (on the cancelling thread) when the cancel
        // comes, and at once if it already came. Cleared with nullptr; once
        // that returns, wake is not running and will not run.
        void SetWake(std::function<void()> wake);

    private:
        friend class HttpTransfers;
        void Request();

        mutable std::mutex mutex_;
        bool requested_ = false;
        std::function<void()> wake_;
    };

    // How long a transfer may take to connect, and how long it may go on
    // receiving less than lowSpeedBytes a second, before it fails.
    struct Limits {
        std::chrono::milliseconds connectTimeout{10'000};
        std::chrono::seconds lowSpeedTime{30};
        long lowSpeedBytes = 1;
    };

    HttpTransfers() = default;
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // Runs the transfer on a thread of its own; returns at once.
    void Start(std::function<void(Cancel&)> transfer);
    // Asks every transfer in flight to stop; each then completes with code 0.
    void CancelAll();
    // Blocks until every transfer started so far has finished, callbacks and
    // all, and joins their threads.
    void WaitForAll();
    std::size_t InFlight() const;
    // While held, a finished transfer waits before its completion callback,
    // its last progress report drawn (for the demo's screenshots).
    void HoldCompletions(bool hold);
    void WaitWhileCompletionsHeld();

    // For transfers started from now on.
    void SetLimits(Limits limits);
    Limits CurrentLimits() const;

private:
    struct Transfer {
        std::thread thread;
        Cancel cancel;
        bool done = false;
    };
    void JoinFinishedLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::list<Transfer> transfers_;
    bool holdCompletions_ = false;
    std::condition_variable released_;
    Limits limits_;
};

}  // namespace standin
