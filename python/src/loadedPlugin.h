// A plug-in loaded into the stand-in host, shared by the Python objects that call it.
//
// A failed call or host operation is thrown as standin::HostFailure, with the host's identifier
// ("foldfir:..." for the plug-in's checks, "standin:..." for the host's) and message; the module
// raises it in Python as foldfir.HostError.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "standinHost.h"

namespace foldfir::python {

// Every call holds the plug-in it calls, so the library stays loaded until the last running call
// and the last stream made from it are done, whoever closes the handle meanwhile.
using SharedPlugin = std::shared_ptr<const standin::Plugin>;

class LoadedPlugin {
public:
    // Loads the plug-in at path; HostFailure("standin:loadFailed") when it cannot be loaded.
    explicit LoadedPlugin(const std::string& path);

    // Lets go of the plug-in; calls through this handle raise ValueError from then on.
    void close() { plugin_.reset(); }
    bool closed() const { return plugin_ == nullptr; }
    // The plug-in, or ValueError once closed.
    SharedPlugin plugin() const;

private:
    SharedPlugin plugin_;
};

// A call's outputs, or HostFailure with its identifier and message.
std::vector<standin::Array> outputsOf(standin::CallResult result);

// plugin called with inputs, the coefficients first and the block second. The call touches no
// Python object: one with enough work (coefficients x block elements) lets the GIL go while the
// plug-in filters, so that other threads run Python meanwhile; a smaller one keeps it, as other
// threads would wait a few microseconds at most, and letting the GIL go and taking it back costs
// a tiny call a few percent of its time.
standin::CallResult callPlugin(const standin::Plugin& plugin, int numOutputs,
                               std::span<const standin::Array* const> inputs);

}  // namespace foldfir::python
