#include "blockCalls.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "argumentFailure.h"
#include "callSizes.h"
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

// lfilter's zi and zf for N coefficients have N - 1 rows: partial sums of lfilter's own filter
// structure, which this filter would read as its last samples, giving other outputs than the
// caller meant. N - 1 rows are also a state this filter accepts, so the caller says which it is.
void refuseLfilterState(py::ssize_t numCoeffs, py::ssize_t stateRows) {
    if (numCoeffs < 2 || stateRows != numCoeffs - 1) {
        return;
    }
    const std::string rows = std::to_string(stateRows) + (stateRows == 1 ? " row" : " rows");
    throw ArgumentFailure(
        "zi has " + rows + ", N - 1 for N = " + std::to_string(numCoeffs) +
        " coefficients: the shape of scipy.signal.lfilter's zi and zf, which hold partial sums "
        "of lfilter's filter structure. This filter's state holds the last samples of every "
        "channel in a circular buffer at the write position tap, and would take those sums for "
        "samples. Pass zi=None to start from zeros, or make a StreamingFilter(b, channels, "
        "initial=x0) to start in the state that x0 held forever leaves (what "
        "scipy.signal.lfilter_zi is for); if zi is this filter's own state of " +
        rows + " (a zf it returned), pass zi_is_state=True.");
}

}  // namespace

py::tuple filterBlock(const SharedPlugin& plugin, py::handle b, py::handle x, py::handle zi,
                      py::handle tap, py::handle axis, py::handle symmetric, bool ziIsState) {
    const standin::Array coeffs = coefficientsOnHost(b, symmetryOf(symmetric));
    const auto numCoeffs = static_cast<py::ssize_t>(coeffs.numElements());
    const py::array block = numericArray(x, "x");
    const Layout blockLayout = layoutOf(block, axisOf(axis, block.ndim()));
    // Empty for zi=None: a default py::array would be a NumPy array made for nothing.
    std::optional<py::array> values;
    Layout stateLayout;
    if (zi.is_none()) {
        stateLayout = zeroStateLayout(blockLayout, numCoeffs);
    } else {
        values = numericArray(zi, "zi");
        stateLayout =
            layoutOf(*values, values->ndim() == block.ndim() ? blockLayout.sampleAxis : 0);
        if (!ziIsState) {
            refuseLfilterState(numCoeffs, stateRowsOf(stateLayout));
        }
    }
    const standin::Array tapArray = tapOnHost(tap);
    // Nothing of the block's or the state's size is allocated before this.
    requireSupportedSizes(*plugin, coeffs, tapArray, blockLayout, stateLayout);

    const standin::Array blockArray = toHost(block, blockLayout, "x");
    const standin::Array state =
        values ? toHost(*values, stateLayout, "zi") : zerosOnHost(stateLayout);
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
