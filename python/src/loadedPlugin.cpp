/*
 * Loads a plug-in behind a shared pointer and runs calls on it. A failed call comes back from
 * callPlugin as a plain result and becomes an exception only in outputsOf, so a caller can act
 * between the two.
 */
#include "loadedPlugin.h"

#include <pybind11/pybind11.h>

#include <cstddef>
#include <stdexcept>
#include <utility>

namespace foldfir::python {

LoadedPlugin::LoadedPlugin(const std::string& path) {
    try {
        plugin_ = std::make_shared<const standin::Plugin>(standin::Plugin::load(path));
    } catch (const std::runtime_error& failure) {
        throw standin::HostFailure("standin:loadFailed", failure.what());
    }
}

SharedPlugin LoadedPlugin::plugin() const {
    if (plugin_ == nullptr) {
        throw pybind11::value_error("the plug-in has been closed");
    }
    return plugin_;
}

namespace {

// A few microseconds of filtering at most on a current core.
constexpr std::size_t workWithoutGil = std::size_t{1} << 15;

}  // namespace

standin::CallResult callPlugin(const standin::Plugin& plugin, int numOutputs,
                               std::span<const standin::Array* const> inputs) {
    // Fewer than two inputs give no product, so they count as enough work. 64 coefficients by 512
    // elements make 32768, which releases the GIL; 64 by 511 make 32704, which keeps it.
    const std::size_t work =
        inputs.size() < 2 ? workWithoutGil : inputs[0]->numElements() * inputs[1]->numElements();
    if (work < workWithoutGil) {
        return plugin.call(numOutputs, inputs);
    }
    // Its destructor takes the GIL back on return and on a throw alike.
    const pybind11::gil_scoped_release released;
    return plugin.call(numOutputs, inputs);
}

std::vector<standin::Array> outputsOf(standin::CallResult result) {
    if (!result.ok()) {
        throw standin::HostFailure(result.error->identifier, result.error->message);
    }
    return std::move(result.outputs);
}

}  // namespace foldfir::python
