// The C interface of the stand-in host: thin wrappers over its C++ API that turn every exception
// into a failure value and the thread's last error.
#include "cApi.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "perThread.h"
#include "standinHost.h"

struct StandinArray {
    standin::Array array;
};

struct StandinPlugin {
    standin::Plugin plugin;
};

namespace {

struct LastError {
    std::string identifier;
    std::string message;
};

LastError& lastError() {
    return standin::detail::perThread<LastError>();
}

void setLastError(const char* identifier, const std::string& message) noexcept {
    LastError& error = lastError();
    try {
        error.identifier = identifier;
        error.message = message;
    } catch (const std::bad_alloc&) {
        // The text could not be stored; the failure is still reported by the return value.
        error.message.clear();
    }
}

// Runs body and returns its value; any exception becomes the thread's last error and failed.
template <class Result, class Body>
Result guarded(Result failed, Body body) noexcept {
    try {
        return body();
    } catch (const standin::HostFailure& failure) {
        setLastError(failure.identifier().c_str(), failure.message());
    } catch (const std::bad_alloc&) {
        setLastError("standin:outOfMemory", "the host program ran out of memory");
    } catch (const std::invalid_argument& bad) {
        setLastError("standin:badArgument", bad.what());
    } catch (const std::logic_error& bad) {
        setLastError("standin:badArgument", bad.what());
    } catch (const std::exception& other) {
        setLastError("standin:hostException", other.what());
    } catch (...) {
        setLastError("standin:hostException", "an exception of an unknown type");
    }
    return failed;
}

void require(bool condition, const char* what) {
    if (!condition) {
        throw std::invalid_argument(what);
    }
}

// The number of elements of an array with these extents, as the host counts them: no extents
// make an empty 0x0 array.
std::size_t elementCountOf(const std::vector<int>& extents) {
    if (extents.empty()) {
        return 0;
    }
    for (const int extent : extents) {
        require(extent >= 0, "negative dimension");
    }
    const std::optional<std::size_t> count = standin::extentProduct(extents);
    require(count.has_value(), "more elements than fit in memory");
    return *count;
}

}  // namespace

extern "C" {

const char* standinErrorIdentifier(void) {
    return lastError().identifier.c_str();
}

const char* standinErrorMessage(void) {
    return lastError().message.c_str();
}

StandinArray* standinCreateDoubleArray(int numDims, const int* dims, const double* re,
                                       const double* im) {
    return guarded<StandinArray*>(nullptr, [&] {
        require(numDims >= 0 && (numDims == 0 || dims != nullptr), "invalid dimension vector");
        const std::vector<int> extents(dims, dims + numDims);
        const std::size_t count = elementCountOf(extents);
        require(count == 0 || re != nullptr, "null data for a non-empty array");
        const std::span<const double> real(re, re != nullptr ? count : 0);
        if (im == nullptr) {
            return new StandinArray{standin::Array::real(extents, real)};
        }
        const std::span<const double> imag(im, count);
        return new StandinArray{standin::Array::complex(extents, real, imag)};
    });
}

void standinDestroyArray(StandinArray* array) {
    delete array;
}

int standinArrayDims(const StandinArray* array, int* dims, int capacity) {
    return guarded(-1, [&] {
        require(array != nullptr, "null array");
        require(capacity >= 0 && (capacity == 0 || dims != nullptr), "invalid dimension buffer");
        const std::vector<int> extents = array->array.dims();
        const std::size_t copied = std::min(extents.size(), static_cast<std::size_t>(capacity));
        std::copy_n(extents.begin(), copied, dims);
        return static_cast<int>(extents.size());
    });
}

int standinArrayIsComplex(const StandinArray* array) {
    return guarded(-1, [&] {
        require(array != nullptr, "null array");
        return array->array.isComplex() ? 1 : 0;
    });
}

int standinArrayCopyData(const StandinArray* array, double* re, double* im) {
    return guarded(-1, [&] {
        require(array != nullptr, "null array");
        const standin::Array& held = array->array;
        require(held.classId() == static_cast<int>(standin::ArrayClass::doubleClass),
                "only double arrays can be read");
        const std::size_t count = held.numElements();
        const bool complex = held.isComplex();
        require(count == 0 || (re != nullptr && (im != nullptr || !complex)), "null data buffer");
        if (count != 0) {
            std::memcpy(re, held.get()->realData, count * sizeof(double));
            if (complex) {
                std::memcpy(im, held.get()->imagData, count * sizeof(double));
            }
        }
        return 0;
    });
}

StandinPlugin* standinLoadPlugin(const char* path) {
    return guarded<StandinPlugin*>(nullptr, [&]() -> StandinPlugin* {
        require(path != nullptr, "null plug-in path");
        try {
            return new StandinPlugin{standin::Plugin::load(path)};
        } catch (const std::runtime_error& failure) {
            setLastError("standin:loadFailed", failure.what());
            return nullptr;
        }
    });
}

void standinUnloadPlugin(StandinPlugin* plugin) {
    delete plugin;
}

int standinCallPlugin(const StandinPlugin* plugin, int numOutputs, StandinArray** outputs,
                      int numInputs, const StandinArray* const* inputs) {
    return guarded(-1, [&] {
        require(plugin != nullptr, "null plug-in");
        require(numOutputs >= 0 && (numOutputs == 0 || outputs != nullptr),
                "invalid output buffer");
        require(numInputs >= 0 && (numInputs == 0 || inputs != nullptr), "invalid input list");
        std::vector<const standin::Array*> arguments;
        arguments.reserve(static_cast<std::size_t>(numInputs));
        for (int k = 0; k < numInputs; ++k) {
            require(inputs[k] != nullptr, "null input array");
            arguments.push_back(&inputs[k]->array);
        }
        standin::CallResult result =
            plugin->plugin.call(numOutputs, std::span<const standin::Array* const>(arguments));
        if (!result.ok()) {
            setLastError(result.error->identifier.c_str(), result.error->message);
            return 1;
        }
        // Every handle is made before any is handed out, so a failure here leaks none.
        std::vector<std::unique_ptr<StandinArray>> made;
        made.reserve(result.outputs.size());
        for (standin::Array& output : result.outputs) {
            made.push_back(std::make_unique<StandinArray>(StandinArray{std::move(output)}));
        }
        for (std::size_t slot = 0; slot < made.size(); ++slot) {
            outputs[slot] = made[slot].release();
        }
        return 0;
    });
}

void standinFailNextCallAt(size_t operation) {
    standin::failNextCallAt(operation);
}

size_t standinLiveArrays(void) {
    return standin::liveArrays();
}

}  // extern "C"
