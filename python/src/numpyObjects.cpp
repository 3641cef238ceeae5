#include "numpyObjects.h"

namespace foldfir::python {
namespace {

// Never destroyed: the references would be released after the interpreter has gone.
NumpyObjects* loaded = nullptr;

}  // namespace

void loadNumpyObjects() {
    const py::module_ numpy = py::module_::import("numpy");
    // numpy.exceptions holds AxisError from NumPy 1.25 on; older ones have it at the top.
    const py::object exceptions =
        py::hasattr(numpy, "exceptions") ? py::object(numpy.attr("exceptions")) : py::object(numpy);
    loaded = new NumpyObjects{numpy.attr("asarray"), exceptions.attr("AxisError"),
                              numpy.attr("bool_"), numpy.attr("float64"),
                              py::module_::import("numpy.ma").attr("MaskedArray")};
}

const NumpyObjects& numpyObjects() {
    return *loaded;
}

}  // namespace foldfir::python
