// foldfir._foldfir: the extension under the foldfir package, its typed core. The package's Python
// modules give the interface, its documentation and every rule on the arguments, and hand this
// module arrays already in the host's layout (hostArrays.h); this one loads the plug-in into the
// stand-in host, copies the arrays into host arrays, makes the calls and hands the outputs back.
#include <pybind11/pybind11.h>

#include <array>
#include <exception>
#include <memory>
#include <span>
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

// The plug-in called with host arrays (callPlugin): their outputs.
std::vector<standin::Array> outputsOfCall(const standin::Plugin& plugin, int numOutputs,
                                          std::span<const standin::Array* const> inputs) {
    return foldfir::python::outputsOf(foldfir::python::callPlugin(plugin, numOutputs, inputs));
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
    py::list outputs;
    for (standin::Array& output : outputsOfCall(*plugin, numOutputs, inputs)) {
        outputs.append(foldfir::python::fromHost(std::move(output)));
    }
    return outputs;
}

// The filter's call on one block with the caller's four arrays taken as they are (toHostAsIs):
// (y, zf, tap), y and zf in the shapes of block and state (fromHost with like), tap as an int; or
// None, with nothing copied and no call made, when one of them is not a host operand.
py::object filter(const SharedPlugin& plugin, py::handle coeffs, py::handle block, py::handle state,
                  py::handle tap) {
    const std::array<py::handle, 4> operands{coeffs, block, state, tap};
    std::array<standin::Array, 4> arrays{standin::Array(nullptr), standin::Array(nullptr),
                                         standin::Array(nullptr), standin::Array(nullptr)};
    if (!foldfir::python::toHostAsIs(operands, arrays)) {
        return py::none();
    }
    const std::array<const standin::Array*, 4> inputs{&arrays[0], &arrays[1], &arrays[2],
                                                      &arrays[3]};
    std::vector<standin::Array> outputs = outputsOfCall(*plugin, 3, inputs);
    if (outputs[2].isComplex() || outputs[2].numElements() != 1) {
        throw py::value_error("the plug-in's write position is no real scalar");
    }
    // As int() truncates the float the raw call gives back.
    auto tapOut =
        py::reinterpret_steal<py::object>(PyLong_FromDouble(outputs[2].get()->realData[0]));
    if (!tapOut) {
        throw py::error_already_set();
    }
    return py::make_tuple(foldfir::python::fromHost(std::move(outputs[0]), block),
                          foldfir::python::fromHost(std::move(outputs[1]), state),
                          std::move(tapOut));
}

// The methods that every block calls, as METH_FASTCALL methods of their classes: pybind11's
// dispatcher, its argument loaders and their allocations, would cost a tiny block about as much
// as the rest of the glue. body takes self and the positional arguments, of which there must be
// numArgs; an exception it throws is translated as pybind11's dispatcher translates it
// (py::detail's translators, this module's first).
template <const char* name, py::ssize_t numArgs, py::object (*body)(py::handle, PyObject* const*)>
PyObject* fastMethod(PyObject* self, PyObject* const* args, py::ssize_t nargs) noexcept {
    if (nargs != numArgs) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zd positional arguments (%zd given)", name,
                     numArgs, nargs);
        return nullptr;
    }
    try {
        return body(self, args).release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (...) {
        if (!py::detail::apply_exception_translators(
                py::detail::get_local_internals().registered_exception_translators) &&
            !py::detail::apply_exception_translators(
                py::detail::get_internals().registered_exception_translators)) {
            PyErr_SetString(PyExc_SystemError, "an exception escaped the translators");
        }
    }
    return nullptr;
}

py::object filterMethod(py::handle self, PyObject* const* args) {
    return filter(self.cast<const LoadedPlugin&>().plugin(), args[0], args[1], args[2], args[3]);
}

py::object processMethod(py::handle self, PyObject* const* args) {
    return self.cast<Stream&>().process(args[0]);
}

constexpr char filterName[] = "filter";
constexpr char processName[] = "process";

PyMethodDef filterDef{
    filterName,
    reinterpret_cast<PyCFunction>(
        reinterpret_cast<void (*)()>(fastMethod<filterName, 4, filterMethod>)),
    METH_FASTCALL,
    "filter(coeffs, block, state, tap): the filter's call on one block with the four arrays "
    "taken as they are: (y, zf, tap), y and zf in the shapes of block and state as handed "
    "over (column-major), tap an int; None, with no call made, when one of them is not a "
    "host operand."};
PyMethodDef processDef{
    processName,
    reinterpret_cast<PyCFunction>(
        reinterpret_cast<void (*)()>(fastMethod<processName, 1, processMethod>)),
    METH_FASTCALL,
    "process(block): the output of a block given as a host operand, in the block's shape."};

// def as a method of cls.
void addMethod(const py::handle cls, PyMethodDef& def) {
    PyObject* const method = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), &def);
    if (method == nullptr) {
        throw py::error_already_set();
    }
    py::setattr(cls, def.ml_name, py::reinterpret_steal<py::object>(method));
}

}  // namespace

PYBIND11_MODULE(_foldfir, module) {
    errorFor = py::object(py::module_::import("foldfir._errors").attr("error_for")).release().ptr();
    py::register_exception_translator(translateFailures);

    py::class_<LoadedPlugin> pluginHandle(module, "PluginHandle");
    pluginHandle.def(py::init<const std::string&>(), py::arg("path"))
        .def("close", &LoadedPlugin::close)
        .def_property_readonly("closed", &LoadedPlugin::closed)
        .def(
            "call",
            [](const LoadedPlugin& self, const py::sequence& operands, int numOutputs) {
                return call(self.plugin(), operands, numOutputs);
            },
            py::arg("operands"), py::arg("num_outputs"),
            "The plug-in called with host operands; its outputs, each a float64 array (float32 "
            "for a single one) of the host's dimensions, column-major, or the pair of a complex "
            "one's parts.")
        .def(
            "stream",
            [](const LoadedPlugin& self, py::handle coeffs, py::handle start) {
                return std::make_unique<Stream>(self.plugin(), coeffs, start);
            },
            py::arg("coeffs"), py::arg("start"));

    py::class_<Stream> stream(module, "Stream");
    stream.def("reset", &Stream::reset)
        .def_property_readonly("state", &Stream::state)
        .def_property_readonly("tap", &Stream::tap)
        .def_property_readonly("is_complex", &Stream::isComplex)
        .def_property_readonly("is_single", &Stream::isSingle)
        .def_property_readonly("coefficients", &Stream::coefficients);
    addMethod(pluginHandle, filterDef);
    addMethod(stream, processDef);

    module.def("live_arrays", &standin::liveArrays,
               "Host arrays alive on this thread: those Python holds and those of a running call.");
    module.def("fail_next_call_at", &standin::failNextCallAt, py::arg("operation"),
               "Makes the operation-th host operation of the next call on this thread fail.");
}
