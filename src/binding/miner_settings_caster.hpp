#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

#include "model/miner_settings.hpp"

namespace pybind11::detail {

// The six settings of a search come as one object, the package's
// MineSettings, which has checked their types: each field is read here as
// it stands, and an object without them is a mismatch like any other.
template <>
class type_caster<quarn::MinerSettings> {
public:
    static constexpr auto name = const_name("MineSettings");

    bool load(handle source, bool) {
        try {
            settings_.emplace(field<std::int32_t>(source, "alpha"),
                              field<std::int32_t>(source, "min_size"),
                              field<std::int32_t>(source, "max_size"),
                              field<double>(source, "duration"),
                              field<std::int32_t>(source, "k"),
                              field<bool>(source, "sort_alpha"));
        } catch (const cast_error&) {
            return false;
        } catch (const error_already_set&) {
            return false;
        }
        return true;
    }

    template <typename>
    using cast_op_type = const quarn::MinerSettings&;
    operator const quarn::MinerSettings&() const {
        // pybind11 reads a caster only after its load succeeded.
        if (!settings_) throw reference_cast_error();
        return *settings_;
    }

private:
    template <typename Value>
    static Value field(handle source, const char* name) {
        make_caster<Value> caster;
        if (!caster.load(source.attr(name), false)) throw cast_error();
        return cast_op<Value>(caster);
    }

    std::optional<quarn::MinerSettings> settings_;
};

}  // namespace pybind11::detail
