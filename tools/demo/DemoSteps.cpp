/*
 * Times a run as a sequence of named steps: Begin sets the current name and start time, and Done
 * or Fail closes that step into a record with its own duration and the time since construction,
 * printing a progress line at once. Fail also marks the whole run failed, and Summary renders
 * every recorded step as a table.
 */
#include "DemoSteps.h"

#include <fmt/format.h>

namespace {
double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
}  // namespace

DemoSteps::DemoSteps(std::FILE* out) : out_(out), start_(Clock::now()), stepStart_(start_) {}

void DemoSteps::Begin(std::string name) {
    current_ = std::move(name);
    stepStart_ = Clock::now();
}

void DemoSteps::Done(std::string detail) {
    auto now = Clock::now();
    // A step that began at 1.00 s and is closed at 1.25 s records 0.25 s taken, at 1.25 s.
    steps_.push_back(
        {current_, std::move(detail), Seconds(now - stepStart_), Seconds(now - start_), true});
    fmt::print(out_, "[demo] {}: done{}\n", current_,
               steps_.back().detail.empty() ? "" : " (" + steps_.back().detail + ")");
    std::fflush(out_);
}

void DemoSteps::Fail(std::string why) {
    auto now = Clock::now();
    steps_.push_back(
        {current_, std::move(why), Seconds(now - stepStart_), Seconds(now - start_), false});
    failed_ = true;
    fmt::print(out_, "[demo] {}: FAILED: {}\n", current_, steps_.back().detail);
    std::fflush(out_);
}

std::string DemoSteps::Summary() const {
    std::string out = fmt::format("{:<4} {:<58} {:>8} {:>8}  {}\n", "", "step", "took", "at", "");
    for (const Step& step : steps_) {
        out += fmt::format("{:<4} {:<58} {:>7.2f}s {:>7.2f}s  {}\n", step.ok ? "ok" : "FAIL",
                           step.name, step.seconds, step.at, step.detail);
    }
    return out;
}
