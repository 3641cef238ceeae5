// foldfir._foldfir: the extension under the foldfir package. The package's modules give the
// Python interface and its documentation; this one loads the plug-in into the stand-in host and
// makes its calls.
#include <pybind11/pybind11.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "argumentFailure.h"
#include "blockCalls.h"
#include "hostOperands.h"
#include "loadedPlugin.h"
#include "numpyObjects.h"
#include "standinHost.h"
#include "stream.h"

namespace py = pybind11;

namespace {

using foldfir::python::LoadedPlugin;
using foldfir::python::Stream;

// foldfir._errors.error_for, which makes a HostError of a host failure and an ArgumentError of the
// plug-in's refusal of its arguments, and foldfir.ArgumentError; never released, as the
// interpreter may be gone when statics are destroyed.
PyObject* errorFor = nullptr;
PyObject* argumentErrorType = nullptr;

void raise(const py::object& error) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

void translateFailures(std::exception_ptr thrown) {
    try {
        if (thrown) {
            std::rethrow_exception(std::move(thrown));
        }
    } catch (const standin::HostFailure& failure) {
        raise(
            py::reinterpret_borrow<py::object>(errorFor)(failure.identifier(), failure.message()));
    } catch (const foldfir::python::ArgumentFailure& failure) {
        raise(py::reinterpret_borrow<py::object>(argumentErrorType)(py::none(), failure.what()));
    }
}

}  // namespace

PYBIND11_MODULE(_foldfir, module) {
    foldfir::python::loadNumpyObjects();
    const py::module_ errors = py::module_::import("foldfir._errors");
    errorFor = py::object(errors.attr("error_for")).release().ptr();
    argumentErrorType = py::object(errors.attr("ArgumentError")).release().ptr();
    py::register_exception_translator(translateFailures);

    py::class_<LoadedPlugin>(module, "PluginHandle")
        .def(py::init<const std::string&>(), py::arg("path"))
        .def("close", &LoadedPlugin::close)
        .def_property_readonly("closed", &LoadedPlugin::closed)
        .def("filter_block",
             [](const LoadedPlugin& self, py::handle b, py::handle x, py::handle zi, py::handle tap,
                py::handle axis, py::handle symmetric, bool ziIsState) {
                 return foldfir::python::filterBlock(self.plugin(), b, x, zi, tap, axis, symmetric,
                                                     ziIsState);
             })
        .def("call",
             [](const LoadedPlugin& self, const py::sequence& inputs, int numOutputs) {
                 return foldfir::python::rawCall(self.plugin(), inputs, numOutputs);
             })
        .def("stream", [](const LoadedPlugin& self, py::handle b, py::handle start, py::handle axis,
                          py::handle symmetric) {
            return std::make_unique<Stream>(self.plugin(), b, start, axis, symmetric);
        });

    py::class_<Stream>(module, "Stream")
        .def("process", &Stream::process)
        .def("reset", &Stream::reset)
        .def_property_readonly("state", &Stream::state)
        .def_property_readonly("tap", &Stream::tap)
        .def_property_readonly("is_complex", &Stream::isComplex)
        .def_property_readonly("coefficients", &Stream::coefficients);

    module.def(
        "numeric_array",
        [](py::handle value, const std::string& name) {
            return foldfir::python::numericArray(value, name.c_str());
        },
        py::arg("value"), py::arg("name"),
        "value as a NumPy array of a type the host's doubles hold exactly, else TypeError.");
    module.def("live_arrays", &standin::liveArrays,
               "Host arrays alive on this thread: those Python holds and those of a running call.");
    module.def("fail_next_call_at", &standin::failNextCallAt, py::arg("operation"),
               "Makes the operation-th host operation of the next call on this thread fail.");
}
