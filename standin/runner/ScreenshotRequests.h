#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

namespace standin {

// Screenshots asked for from any thread and taken by the window mode, which
// writes each one from a frame drawn after the request.
class ScreenshotRequests {
public:
    // Asks for a screenshot and waits until it is written, for at most the
    // deadline. False when it was not written (no window, a write error, or
    // the window closed first).
    bool Take(const std::filesystem::path& file, std::chrono::milliseconds deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        const unsigned long ticket = ++asked_;
        pending_.push_back(file);
        changed_.wait_for(lock, deadline, [&] { return answered_ >= ticket || closed_; });
        return answered_ >= ticket && failed_.count(ticket) == 0;
    }

    // The window's side: the next file to write, if any.
    std::optional<std::filesystem::path> Next() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.empty()) return std::nullopt;
        return pending_.front();
    }

    // The window's side: the file Next() gave is written (or failed).
    void Written(bool ok) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_.empty()) return;
            pending_.pop_front();
            ++answered_;
            if (!ok) failed_.insert(answered_);
        }
        changed_.notify_all();
    }

    bool Closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }

    // The window closed: nothing more will be written.
    void Close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::filesystem::path> pending_;
    unsigned long asked_ = 0;
    unsigned long answered_ = 0;
    std::set<unsigned long> failed_;
    bool closed_ = false;
};

}  // namespace standin
