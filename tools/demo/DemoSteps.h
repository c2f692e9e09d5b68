#pragma once
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// The demo's steps with how long each took, for the closing summary.
class DemoSteps {
public:
    // Progress lines go to `out` as the steps happen.
    explicit DemoSteps(std::FILE* out);
    // Starts timing the next step.
    void Begin(std::string name);
    // Ends the current step.
    void Done(std::string detail = {});
    // Ends the current step as failed; the summary says why.
    void Fail(std::string why);
    bool Failed() const { return failed_; }
    // One line per step, with the time it took and the time since the start.
    std::string Summary() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Step {
        std::string name;
        std::string detail;
        double seconds = 0.0;
        double at = 0.0;
        bool ok = true;
    };
    std::FILE* out_;
    Clock::time_point start_;
    Clock::time_point stepStart_;
    std::string current_;
    std::vector<Step> steps_;
    bool failed_ = false;
};
