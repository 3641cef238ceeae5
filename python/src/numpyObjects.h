// The NumPy objects the extension uses on every call, looked up once when the module is imported.
#pragma once

#include <pybind11/pybind11.h>

namespace foldfir::python {

namespace py = pybind11;

struct NumpyObjects {
    py::object asarray;
    py::object axisError;  // numpy's AxisError, a ValueError and an IndexError
    py::object boolType;   // numpy.bool_
    py::object float64;
    py::object maskedArray;  // numpy.ma.MaskedArray
};

// Looks the objects up; the module's initialisation calls it, with the GIL held.
void loadNumpyObjects();
// The objects loadNumpyObjects found.
const NumpyObjects& numpyObjects();

}  // namespace foldfir::python
