#include "blockCalls.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "coefficients.h"
#include "hostOperands.h"

namespace foldfir::python {
namespace {

// Zeros for a stream's start: numCoeffs state positions where the block has its samples.
Layout zeroStateLayout(const Layout& block, py::ssize_t numCoeffs) {
    if (block.shape.empty()) {
        return Layout{{numCoeffs}, 0};
    }
    Layout state = block;
    state.shape[static_cast<std::size_t>(block.sampleAxis)] = numCoeffs;
    return state;
}

standin::CallResult callWithoutGil(const standin::Plugin& plugin, int numOutputs,
                                   std::span<const standin::Array* const> inputs) {
    // The call touches no Python object; other threads run Python meanwhile.
    const py::gil_scoped_release released;
    return plugin.call(numOutputs, inputs);
}

}  // namespace

py::tuple filterBlock(const SharedPlugin& plugin, py::handle b, py::handle x, py::handle zi,
                      py::handle tap, py::handle axis, py::handle symmetric) {
    const standin::Array coeffs = coefficientsOnHost(b, symmetryOf(symmetric));
    const py::array block = numericArray(x, "x");
    const Layout blockLayout = layoutOf(block, axisOf(axis, block.ndim()));
    const standin::Array blockArray = toHost(block, blockLayout, "x");

    Layout stateLayout;
    standin::Array state(nullptr);
    if (zi.is_none()) {
        stateLayout = zeroStateLayout(blockLayout, static_cast<py::ssize_t>(coeffs.numElements()));
        state = zerosOnHost(stateLayout);
    } else {
        const py::array values = numericArray(zi, "zi");
        stateLayout = layoutOf(values, values.ndim() == block.ndim() ? blockLayout.sampleAxis : 0);
        state = toHost(values, stateLayout, "zi");
    }
    const standin::Array tapArray = tapOnHost(tap);

    const std::array<const standin::Array*, 4> inputs{&coeffs, &blockArray, &state, &tapArray};
    std::vector<standin::Array> outputs = outputsOf(callWithoutGil(*plugin, 3, inputs));
    const auto tapOut = static_cast<long long>(outputs[2].get()->realData[0]);
    return py::make_tuple(fromHost(std::move(outputs[0]), blockLayout),
                          fromHost(std::move(outputs[1]), stateLayout), tapOut);
}

py::list rawCall(const SharedPlugin& plugin, const py::sequence& inputs, int numOutputs) {
    std::vector<standin::Array> arrays;
    arrays.reserve(inputs.size());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const std::string name = "input " + std::to_string(k + 1);
        const py::array values = numericArray(inputs[k], name.c_str());
        arrays.push_back(toHost(values, layoutOf(values, 0), name.c_str()));
    }
    std::vector<const standin::Array*> pointers;
    pointers.reserve(arrays.size());
    for (const standin::Array& array : arrays) {
        pointers.push_back(&array);
    }
    py::list results;
    for (standin::Array& output : outputsOf(callWithoutGil(*plugin, numOutputs, pointers))) {
        const std::vector<int> dims = output.dims();
        results.append(fromHost(std::move(output), Layout{{dims.begin(), dims.end()}, 0}));
    }
    return results;
}

}  // namespace foldfir::python
