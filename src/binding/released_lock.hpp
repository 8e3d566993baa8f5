#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace quarn {

// Lets the interpreter lock go for its scope, and takes it back when asked
// or at the end.
class ReleasedLock {
public:
    ReleasedLock() : state_(PyEval_SaveThread()) {}
    ~ReleasedLock() { hold(); }
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;

    void hold() {
        if (state_ != nullptr) PyEval_RestoreThread(std::exchange(state_, nullptr));
    }
    void release() {
        if (state_ == nullptr) state_ = PyEval_SaveThread();
    }

private:
    PyThreadState* state_;
};

}  // namespace quarn
