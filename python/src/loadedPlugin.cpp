#include "loadedPlugin.h"

#include <pybind11/pybind11.h>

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

std::vector<standin::Array> outputsOf(standin::CallResult result) {
    if (!result.ok()) {
        throw standin::HostFailure(result.error->identifier, result.error->message);
    }
    return std::move(result.outputs);
}

}  // namespace foldfir::python
