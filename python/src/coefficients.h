// The coefficients b: a vector, and symmetric unless the caller says to use its first half as it
// stands. The plug-in reads only b[:(N+1)//2] and mirrors it onto the rest, so an asymmetric b
// would be filtered as another filter than the one given.
#pragma once

#include <pybind11/pybind11.h>

#include "standinHost.h"

namespace foldfir::python {

namespace py = pybind11;

enum class Symmetry {
    check,      // "check": b must equal its mirror to within a few ulps of its largest entry
    firstHalf,  // "first-half": b[:(N+1)//2] is the filter's first half, the rest is not read
};

// The symmetric= argument: "check" or "first-half", else ArgumentFailure.
Symmetry symmetryOf(py::handle symmetric);

// b as the host's coefficient column. ArgumentFailure when it is not a vector (an array with at
// most one extent above 1), and with Symmetry::check when an entry differs from its mirror
// b[N - 1 - k] by more than 4 eps times the largest finite magnitude among the parts (entries that
// are not finite must match exactly, NaN matching NaN). The tolerance lets designed filters
// through, whose mirrored entries often differ in their last bit.
standin::Array coefficientsOnHost(py::handle b, Symmetry symmetry);

}  // namespace foldfir::python
