/*
 * Runs each transfer on a thread of its own and keeps one list entry per transfer, holding the
 * thread, its Cancel and a done mark, all guarded by one mutex. Start joins and drops finished
 * entries before adding a new one. CancelAll asks every unfinished transfer to stop and lifts any
 * hold on completions; WaitForAll blocks until every entry is done, then joins them. A transfer
 * about to complete can be held in WaitWhileCompletionsHeld until HoldCompletions(false). The
 * destructor cancels before it waits.
 */
#include "standin/HttpTransfers.h"

#include <utility>

namespace standin {

bool HttpTransfers::Cancel::Requested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
}

// Setting the wake and calling it under the same lock means a cancel requested before the wake
// existed still fires it, and once SetWake(nullptr) returns no wake can still be running.
void HttpTransfers::Cancel::SetWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = std::move(wake);
    if (requested_ && wake_) wake_();
}

// The wake runs with the mutex held, so it must not call back into this Cancel.
void HttpTransfers::Cancel::Request() {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = true;
    if (wake_) wake_();
}

// Cancelling first matters: WaitForAll alone could block on a transfer waiting on the network or
// on a held completion.
HttpTransfers::~HttpTransfers() {
    CancelAll();
    WaitForAll();
}

void HttpTransfers::Start(std::function<void(Cancel&)> transfer) {
    std::unique_lock<std::mutex> lock(mutex_);
    JoinFinishedLocked(lock);
    // The reference to the new entry stays valid while other entries are added or erased, because
    // entries in a list never move.
    transfers_.emplace_back();
    Transfer& entry = transfers_.back();
    entry.thread = std::thread([this, &entry, transfer = std::move(transfer)]() mutable {
        transfer(entry.cancel);
        // The closure holds plugin callbacks: release them before the host
        // may count this transfer as finished and unload the plugin.
        transfer = nullptr;
        // The done mark is set under the mutex, so WaitForAll's predicate and InFlight never see
        // it half-way.
        std::lock_guard<std::mutex> done(mutex_);
        entry.done = true;
        finished_.notify_all();
    });
}

void HttpTransfers::CancelAll() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Transfer& t : transfers_) {
            if (!t.done) t.cancel.Request();
        }
        // A held completion would keep a cancelled transfer from ending.
        holdCompletions_ = false;
    }
    released_.notify_all();
}

void HttpTransfers::WaitForAll() {
    std::list<Transfer> finished;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [this] {
            for (const Transfer& t : transfers_) {
                if (!t.done) return false;
            }
            return true;
        });
        // The entries are moved out so the joins at the end run without holding the mutex.
        finished.swap(transfers_);
    }
    for (Transfer& t : finished) t.thread.join();
}

std::size_t HttpTransfers::InFlight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    for (const Transfer& t : transfers_) count += t.done ? 0 : 1;
    return count;
}

void HttpTransfers::HoldCompletions(bool hold) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holdCompletions_ = hold;
    }
    released_.notify_all();
}

void HttpTransfers::WaitWhileCompletionsHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [this] { return !holdCompletions_; });
}

void HttpTransfers::SetLimits(Limits limits) {
    std::lock_guard<std::mutex> lock(mutex_);
    limits_ = limits;
}

HttpTransfers::Limits HttpTransfers::CurrentLimits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return limits_;
}

// The caller holds the lock; the parameter only makes that visible.
void HttpTransfers::JoinFinishedLocked(std::unique_lock<std::mutex>&) {
    // A finished thread has let go of the lock for good; joining it here
    // only waits for its last return.
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        if (it->done) {
            it->thread.join();
            it = transfers_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace standin
