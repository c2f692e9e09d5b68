#include "standin/StandinHost.h"

#include <algorithm>
#include <atomic>

namespace standin {
namespace {

thread_local bool tlOnGameThread = false;
std::atomic<StandinHost*> currentHost{nullptr};

}  // namespace

StandinHost* CurrentHost() { return currentHost.load(); }

StandinHost::StandinHost(Options options)
    : options_(std::move(options)), ui_(std::make_unique<UiContext>()) {
    currentHost = this;
}

StandinHost::~StandinHost() {
    http_.CancelAll();
    http_.WaitForAll();
    StandinHost* self = this;
    currentHost.compare_exchange_strong(self, nullptr);
}

std::shared_ptr<CVarManagerWrapper> StandinHost::MakeConsole() {
    return std::make_shared<CVarManagerWrapper>(reinterpret_cast<std::uintptr_t>(this));
}

std::shared_ptr<GameWrapper> StandinHost::MakeGame() {
    return std::make_shared<GameWrapper>(reinterpret_cast<std::uintptr_t>(this));
}

bool StandinHost::OnGameThread() { return tlOnGameThread; }

StandinHost::GameThreadScope::GameThreadScope() : previous_(tlOnGameThread) {
    tlOnGameThread = true;
}
StandinHost::GameThreadScope::~GameThreadScope() { tlOnGameThread = previous_; }

void StandinHost::Notify() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

void StandinHost::ForgetPluginCallbacks() {
    // A transfer's callbacks are plugin code: stop what still runs and let
    // them come to their end first.
    http_.CancelAll();
    http_.WaitForAll();
    std::vector<GameWrapper::Task> tasks;
    std::vector<Timer> timers;
    std::map<std::string, CVarManagerWrapper::NotifierCallback> notifiers;
    std::multimap<std::string, GameWrapper::EventCallback> hooks;
    std::vector<GameWrapper::Drawable> drawables;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
        timers.swap(timers_);
        notifiers.swap(notifiers_);
        hooks.swap(hooks_);
        drawables.swap(drawables_);
    }
    // Destroyed here, outside the lock: their destructors may be plugin code.
}

bool StandinHost::WaitFor(const std::function<bool()>& predicate,
                          std::chrono::milliseconds deadline) {
    // Woken by every log line and host event; the short slice also catches
    // changes the host does not see (plugin state, network peers).
    const auto until = std::chrono::steady_clock::now() + deadline;
    const auto slice = std::chrono::milliseconds(20);
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        const std::uint64_t seen = generation_;
        lock.unlock();
        if (predicate()) return true;
        lock.lock();
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) break;
        changed_.wait_until(lock, std::min(until, now + slice),
                            [&] { return generation_ != seen; });
    }
    lock.unlock();
    return predicate();
}

}  // namespace standin
