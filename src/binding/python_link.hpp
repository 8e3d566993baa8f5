#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "cluster/remote_space.hpp"

namespace quarn {

// Carries the requests of a search through a Python callable, which takes
// the request's bytes and returns each shard's reply, in shard order. Called
// with the interpreter lock released.
class PythonLink final : public ShardLink {
public:
    explicit PythonLink(const pybind11::function& link) : link_(link) {}

    std::vector<std::string> exchange(const std::string& request) override {
        const pybind11::gil_scoped_acquire acquire;
        const pybind11::object replies = link_(pybind11::bytes(request));
        std::vector<std::string> found;
        for (pybind11::handle reply : replies) {
            if (!PyBytes_Check(reply.ptr())) {
                throw pybind11::type_error(
                    "a shard's reply must be bytes, not " +
                    std::string(pybind11::str(pybind11::type::handle_of(reply).attr("__name__"))));
            }
            found.emplace_back(pybind11::cast<std::string>(reply));
        }
        return found;
    }

private:
    const pybind11::function& link_;
};

}  // namespace quarn
