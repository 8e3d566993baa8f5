#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <optional>
#include <utility>

#include "model/stop_check.hpp"

namespace quarn {

// How often long work (a search, a reading) on the main thread takes the
// lock back to run Python's signal handlers: often enough that Ctrl-C ends
// it at once, seldom enough that waiting for the lock while other Python
// threads hold it costs the work nothing to speak of.
constexpr std::chrono::milliseconds signal_check_interval{50};

// Runs Python's signal handlers between the steps of work that runs with
// the lock released, as the interpreter runs them between its own: one that
// raises, as Ctrl-C's does, stops the work, and `raise_caught` raises that.
// Only the main thread runs them; work elsewhere goes on alone.
class SignalCheck final : public StopCheck {
public:
    SignalCheck()
        : on_main_thread_(PyThread_get_thread_ident() == pybind11::module_::import("threading")
                                                             .attr("main_thread")()
                                                             .attr("ident")
                                                             .cast<unsigned long>()),
          next_check_(Clock::now() + signal_check_interval) {}

    bool stop_requested() override {
        if (!on_main_thread_) return false;
        const Clock::time_point now = Clock::now();
        if (now < next_check_) return false;
        next_check_ = now + signal_check_interval;
        const pybind11::gil_scoped_acquire acquire;
        if (PyErr_CheckSignals() == 0) return false;
        caught_.emplace();
        return true;
    }

    [[noreturn]] void raise_caught() {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): set before any stop request.
        throw std::move(*caught_);
    }

private:
    using Clock = std::chrono::steady_clock;

    bool on_main_thread_;
    Clock::time_point next_check_;
    // What a handler raised, taken from the thread's error indicator.
    std::optional<pybind11::error_already_set> caught_;
};

// What `work(stop)` returns, run with the lock released; an exception
// that a signal handler raises meanwhile ends it and is raised here.
template <typename Work>
auto interruptible(Work&& work) {
    SignalCheck signals;
    try {
        const pybind11::gil_scoped_release release;
        return work(&signals);
    } catch (const Stopped&) {
        signals.raise_caught();
    }
}

}  // namespace quarn
