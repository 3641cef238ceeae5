// foldfir._foldfir: the extension under the foldfir package, its typed core. The package's Python
// modules give the interface, its documentation and every rule on the arguments, and hand this
// module arrays already in the host's layout (hostArrays.h); this one loads the plug-in into the
// stand-in host, copies the arrays into host arrays, makes the calls and hands the outputs back.
#include <pybind11/pybind11.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostArrays.h"
#include "loadedPlugin.h"
#include "standinHost.h"
#include "stream.h"

namespace py = pybind11;

namespace {

using foldfir::python::LoadedPlugin;
using foldfir::python::SharedPlugin;
using foldfir::python::Stream;

// foldfir._errors.error_for, which makes a HostError of a host failure and an ArgumentError of the
// plug-in's refusal of its arguments; never released, as the interpreter may be gone when statics
// are destroyed.
PyObject* errorFor = nullptr;

void translateFailures(std::exception_ptr thrown) {
    try {
        if (thrown) {
            std::rethrow_exception(std::move(thrown));
        }
    } catch (const standin::HostFailure& failure) {
        const py::object error =
            py::reinterpret_borrow<py::object>(errorFor)(failure.identifier(), failure.message());
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    }
}

// The plug-in called with host operands: the numOutputs outputs, as fromHost gives them.
py::list call(const SharedPlugin& plugin, const py::sequence& operands, int numOutputs) {
    std::vector<standin::Array> arrays;
    arrays.reserve(operands.size());
    for (const py::handle operand : operands) {
        arrays.push_back(foldfir::python::toHost(operand));
    }
    std::vector<const standin::Array*> inputs;
    inputs.reserve(arrays.size());
    for (const standin::Array& array : arrays) {
        inputs.push_back(&array);
    }
    standin::CallResult result;
    {
        // The call touches no Python object; other threads run Python meanwhile.
        const py::gil_scoped_release released;
        result = plugin->call(numOutputs, inputs);
    }
    py::list outputs;
    for (standin::Array& output : foldfir::python::outputsOf(std::move(result))) {
        outputs.append(foldfir::python::fromHost(std::move(output)));
    }
    return outputs;
}

}  // namespace

PYBIND11_MODULE(_foldfir, module) {
    errorFor = py::object(py::module_::import("foldfir._errors").attr("error_for")).release().ptr();
    py::register_exception_translator(translateFailures);

    py::class_<LoadedPlugin>(module, "PluginHandle")
        .def(py::init<const std::string&>(), py::arg("path"))
        .def("close", &LoadedPlugin::close)
        .def_property_readonly("closed", &LoadedPlugin::closed)
        .def(
            "call",
            [](const LoadedPlugin& self, const py::sequence& operands, int numOutputs) {
                return call(self.plugin(), operands, numOutputs);
            },
            py::arg("operands"), py::arg("num_outputs"),
            "The plug-in called with host operands; its outputs, each a float64 array of the "
            "host's dimensions, column-major, or the pair of a complex one's parts.")
        .def(
            "stream",
            [](const LoadedPlugin& self, py::handle coeffs, py::handle start) {
                return std::make_unique<Stream>(self.plugin(), coeffs, start);
            },
            py::arg("coeffs"), py::arg("start"));

    py::class_<Stream>(module, "Stream")
        .def("process", &Stream::process, py::arg("block"))
        .def("reset", &Stream::reset)
        .def_property_readonly("state", &Stream::state)
        .def_property_readonly("tap", &Stream::tap)
        .def_property_readonly("is_complex", &Stream::isComplex)
        .def_property_readonly("coefficients", &Stream::coefficients);

    module.def("live_arrays", &standin::liveArrays,
               "Host arrays alive on this thread: those Python holds and those of a running call.");
    module.def("fail_next_call_at", &standin::failNextCallAt, py::arg("operation"),
               "Makes the operation-th host operation of the next call on this thread fail.");
}
