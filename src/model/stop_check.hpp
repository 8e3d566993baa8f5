#pragma once

#include <cstdint>
#include <exception>

namespace quarn {

// Asked by long work (a search, the reading of a database), on the thread
// that runs it, between its steps (each a short piece of work) whether to
// stop.
class StopCheck {
public:
    virtual ~StopCheck() = default;
    virtual bool stop_requested() = 0;
};

// How work asked to stop ends: it keeps nothing of what it made.
class Stopped : public std::exception {
public:
    const char* what() const noexcept override { return "the work was asked to stop"; }
};

// Ends the work with Stopped when `stop` is given and asks it to.
inline void stop_if_requested(StopCheck* stop) {
    if (stop != nullptr && stop->stop_requested()) throw Stopped();
}

// Asks `stop` once every `interval` steps of a loop of many tiny ones, so
// that a step costs a count and a million steps one question.
class PacedStopCheck {
public:
    explicit PacedStopCheck(StopCheck* stop, std::uint32_t interval = std::uint32_t{1} << 16)
        : stop_(stop), interval_(interval), left_(interval) {}

    void step() {
        if (--left_ != 0) return;
        left_ = interval_;
        stop_if_requested(stop_);
    }

private:
    StopCheck* stop_;
    std::uint32_t interval_;
    std::uint32_t left_;
};

}  // namespace quarn
