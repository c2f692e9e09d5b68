#include "standin/StandinHost.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>

namespace standin {
namespace {

// A thread counts as the game thread or the drawing pass only while a scope object on that same
// thread says so.
thread_local bool tlOnGameThread = false;
thread_local bool tlInDrawingPass = false;

const char* RuleText(Callers callers) {
    switch (callers) {
        case Callers::AnyThread:
            return "any thread may call it";
        case Callers::GameThreadOrDrawing:
            return "only the game thread and the drawing pass may call it";
        case Callers::GameThread:
            return "only the game thread may call it";
    }
    return "?";
}
// The host reached by the exported Windows functions, which may run on any thread, hence atomic.
std::atomic<StandinHost*> currentHost{nullptr};

}  // namespace

StandinHost* CurrentHost() { return currentHost.load(); }

StandinHost::StandinHost(Options options)
    : options_(std::move(options)), ui_(std::make_unique<UiContext>()) {
    currentHost = this;
}

StandinHost::~StandinHost() {
    // Transfers are cancelled and waited for first, since their callbacks could still reach this
    // host.
    http_.CancelAll();
    http_.WaitForAll();
    StandinHost* self = this;
    // Clears the entry only if it still points here, so a host constructed later stays registered.
    currentHost.compare_exchange_strong(self, nullptr);
}

std::shared_ptr<CVarManagerWrapper> StandinHost::MakeConsole() {
    return std::make_shared<CVarManagerWrapper>(reinterpret_cast<std::uintptr_t>(this));
}

std::shared_ptr<GameWrapper> StandinHost::MakeGame() {
    return std::make_shared<GameWrapper>(reinterpret_cast<std::uintptr_t>(this));
}

bool StandinHost::OnGameThread() { return tlOnGameThread; }

// Saving the previous value lets scopes nest: an inner scope ending inside an outer one leaves the
// flag true.
StandinHost::GameThreadScope::GameThreadScope() : previous_(tlOnGameThread) {
    tlOnGameThread = true;
}
StandinHost::GameThreadScope::~GameThreadScope() { tlOnGameThread = previous_; }

bool StandinHost::InDrawingPass() { return tlInDrawingPass; }

StandinHost::DrawingPassScope::DrawingPassScope() : previous_(tlInDrawingPass) {
    tlInDrawingPass = true;
}
StandinHost::DrawingPassScope::~DrawingPassScope() { tlInDrawingPass = previous_; }

std::string StandinHost::ThreadName() {
    if (tlOnGameThread) return "the game thread";
    if (tlInDrawingPass) return "the drawing pass";
    std::ostringstream name;
    name << "thread " << std::this_thread::get_id()
         << " (neither the game thread nor the drawing pass)";
    return name.str();
}

void StandinHost::CheckThread(const char* service, Callers callers) {
    // The game thread passes every rule; the drawing pass passes only AnyThread and
    // GameThreadOrDrawing.
    if (callers == Callers::AnyThread || tlOnGameThread) return;
    if (callers == Callers::GameThreadOrDrawing && tlInDrawingPass) return;
    Violation(std::string("thread rule broken: ") + service + " called on " + ThreadName() + "; " +
              RuleText(callers));
}

void StandinHost::Violation(std::string line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each distinct line is recorded and logged once; the same broken rule hit every frame
        // yields one entry, and Event runs outside the lock.
        if (std::find(violations_.begin(), violations_.end(), line) != violations_.end()) {
            return;
        }
        violations_.push_back(line);
    }
    Event(std::move(line));
}

std::vector<std::string> StandinHost::Violations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

void StandinHost::Notify() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The counter changes under the lock, so a WaitFor that has already read the generation
        // cannot miss the notify.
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
        // After the swaps the host holds none of these, so anything registered later starts from
        // empty.
        tasks.swap(tasks_);
        timers.swap(timers_);
        notifiers.swap(notifiers_);
        hooks.swap(hooks_);
        drawables.swap(drawables_);
    }
    // Destroyed here, outside the lock: their destructors may be plugin code.
}

// The predicate runs unlocked because it may call back into the host, and the generation is read
// before it runs, so a change made while it runs ends the next wait at once.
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
    // After the deadline the predicate gets one final check, so a change landing right at the end
    // still counts.
    return predicate();
}

}  // namespace standin
