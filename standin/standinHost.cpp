// The host program's side of the stand-in host: owned arrays, plug-in loading and the call.
#include "standinHost.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "arrayLibrary.h"
#include "arrayRecord.h"
#include "callScope.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

// Where defaultPluginPath() looks for the plug-in, each relative to the folder this library lies
// in: where cmake --install puts it, and where the build put it. Empty: not looked for.
#if !defined(FOLDFIR_INSTALLED_PLUGIN_PATH)
#define FOLDFIR_INSTALLED_PLUGIN_PATH ""
#endif
#if !defined(FOLDFIR_BUILT_PLUGIN_PATH)
#define FOLDFIR_BUILT_PLUGIN_PATH ""
#endif

namespace standin {

namespace {

std::size_t countOf(const std::vector<int>& dims) {
    const std::optional<std::size_t> count = extentProduct(detail::normalizeDims(dims));
    if (!count) {
        throw std::invalid_argument("more elements than fit in memory");
    }
    return *count;
}

void requireCount(std::size_t actual, std::size_t expected, const char* what) {
    if (actual != expected) {
        throw std::invalid_argument(std::string(what) + " has " + std::to_string(actual) +
                                    " values for " + std::to_string(expected) + " elements");
    }
}

// A double or single array, by the element type, filled from re and, when complex, from im; re and
// im have the same length.
template <class Real>
Array filledArray(std::vector<int> dims, std::span<const Real> re, std::span<const Real> im,
                  bool isComplex) {
    Array array(&detail::createRecord(ovClassOf<Real>, std::move(dims), isComplex)->view);
    ovArray* view = array.get();
    if (!re.empty()) {
        std::memcpy(view->realData, re.data(), re.size_bytes());
        if (isComplex) {
            std::memcpy(view->imagData, im.data(), im.size_bytes());
        }
    }
    return array;
}

// One part of a record whose elements are Real, as a vector; reader names the accessor in the
// error for a record of another class.
template <class Real>
std::vector<Real> partOf(const detail::HostRecord& record, double* part, const char* reader) {
    if (record.classId != ovClassOf<Real>) {
        throw std::logic_error(std::string(reader) + " reads " +
                               (std::is_same_v<Real, float> ? "single" : "double") +
                               " arrays only");
    }
    if (!record.hasStorage) {
        throw std::logic_error(std::string(reader) + " on an array without element storage");
    }
    const Real* elements = ovPartsOf<Real>(part);
    return {elements, elements + record.numElements};
}

// Exactly count null-initialized pointers: on the stack for the usual count, else on the heap.
// Exactly sized either way, so a sanitizer still sees a plug-in that reads or writes past the end
// of its inputs or output slots.
template <class Pointer, std::size_t usualCount>
class ExactBuffer {
public:
    explicit ExactBuffer(std::size_t count) : count_(count) {
        if (count != usualCount) {
            heap_.resize(count, nullptr);
        }
    }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;
    ~ExactBuffer() = default;

    Pointer* data() { return count_ == usualCount ? onStack_.data() : heap_.data(); }
    std::size_t size() const { return count_; }
    std::span<Pointer const> span() { return {data(), count_}; }

private:
    std::size_t count_;
    std::array<Pointer, usualCount> onStack_{};
    std::vector<Pointer> heap_;
};

#if defined(_WIN32)
std::string lastLoaderError() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length != 0 ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    return message;
}
#else
// A plug-in takes the array library from the libraries loaded globally. A program that loaded this
// library as a local one (Python loads an extension so, and the libraries it links with it) has not
// put it there: it is loaded once more, by its own path, as a global one.
void makeArrayLibraryGlobal() {
    static const bool done = [] {
        Dl_info library{};
        if (dladdr(reinterpret_cast<const void*>(&ovCalloc), &library) != 0 &&
            library.dli_fname != nullptr) {
            dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
        }
        return true;
    }();
    static_cast<void>(done);
}
#endif

// The folder of the file this library was loaded from, with its trailing separator, in the form
// Plugin::load takes a path in; empty when the loader does not say.
std::string folderOfThisLibrary() {
#if defined(_WIN32)
    HMODULE self = nullptr;
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&folderOfThisLibrary), &self) == 0) {
        return {};
    }
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(self, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return {};
        }
        // A name that fills the buffer may have been cut short.
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    // Plugin::load opens with LoadLibraryA, which reads its path in the ANSI code page.
    const int size = static_cast<int>(name.size());
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, name.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string path(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, name.data(), size, path.data(), bytes, nullptr, nullptr);
    const std::size_t separator = path.find_last_of("\\/");
#else
    Dl_info library{};
    if (dladdr(reinterpret_cast<const void*>(&folderOfThisLibrary), &library) == 0 ||
        library.dli_fname == nullptr) {
        return {};
    }
    const std::string path = library.dli_fname;
    const std::size_t separator = path.rfind('/');
#endif
    return separator == std::string::npos ? std::string{} : path.substr(0, separator + 1);
}

// relative, a path with '/' separators, appended to folder; empty when relative is.
std::string besideThisLibrary(const std::string& folder, const char* relative) {
    if (*relative == '\0') {
        return {};
    }
    std::string path = folder + relative;
#if defined(_WIN32)
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

bool isFile(const std::string& path) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
#else
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

}  // namespace

HostFailure::HostFailure(std::string identifier, std::string message)
    : std::runtime_error(identifier + ": " + message),
      identifier_(std::move(identifier)),
      message_(std::move(message)) {}

Array Array::real(std::vector<int> dims, std::span<const double> values) {
    requireCount(values.size(), countOf(dims), "the real part");
    return filledArray<double>(std::move(dims), values, {}, false);
}

Array Array::complex(std::vector<int> dims, std::span<const double> re,
                     std::span<const double> im) {
    requireCount(re.size(), countOf(dims), "the real part");
    requireCount(im.size(), re.size(), "the imaginary part");
    return filledArray<double>(std::move(dims), re, im, true);
}

Array Array::realSingle(std::vector<int> dims, std::span<const float> values) {
    requireCount(values.size(), countOf(dims), "the real part");
    return filledArray<float>(std::move(dims), values, {}, false);
}

Array Array::complexSingle(std::vector<int> dims, std::span<const float> re,
                           std::span<const float> im) {
    requireCount(re.size(), countOf(dims), "the real part");
    requireCount(im.size(), re.size(), "the imaginary part");
    return filledArray<float>(std::move(dims), re, im, true);
}

Array Array::ofClass(ArrayClass arrayClass, std::vector<int> dims, bool isComplex) {
    return Array(
        &detail::createRecord(static_cast<int>(arrayClass), std::move(dims), isComplex)->view);
}

Array Array::complexFlagWithoutImag(std::vector<int> dims, std::span<const double> re) {
    Array array = real(std::move(dims), re);
    array.get()->flags |= ovComplexFlag;
    return array;
}

Array Array::withoutStorage(std::vector<int> dims) {
    return Array(&detail::createRecordWithoutStorage(std::move(dims))->view);
}

Array::Array(ovArray* record) : record_(record) {
    if (record != nullptr) {
        try {
            detail::recordOf(record);
        } catch (const HostFailure& failure) {
            record_ = nullptr;
            throw std::invalid_argument(failure.message());
        }
    }
}

Array::Array(Array&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}

Array& Array::operator=(Array&& other) noexcept {
    if (this != &other) {
        detail::destroyRecord(reinterpret_cast<detail::HostRecord*>(record_));
        record_ = std::exchange(other.record_, nullptr);
    }
    return *this;
}

Array::~Array() {
    detail::destroyRecord(reinterpret_cast<detail::HostRecord*>(record_));
}

std::vector<int> Array::dims() const {
    return detail::recordOf(record_).dims;
}

std::size_t Array::numElements() const {
    return detail::recordOf(record_).numElements;
}

int Array::classId() const {
    return detail::recordOf(record_).classId;
}

std::size_t Array::elementSize() const {
    return detail::recordOf(record_).elementSize;
}

bool Array::isComplex() const {
    const ovArray& view = detail::recordOf(record_).view;
    return ovIsComplex(&view);
}

std::vector<double> Array::real() const {
    const detail::HostRecord& record = detail::recordOf(record_);
    return partOf<double>(record, record.view.realData, "real()");
}

std::vector<double> Array::imag() const {
    const detail::HostRecord& record = detail::recordOf(record_);
    if (record.view.imagData == nullptr) {
        return {};
    }
    return partOf<double>(record, record.view.imagData, "imag()");
}

std::vector<float> Array::realFloats() const {
    const detail::HostRecord& record = detail::recordOf(record_);
    return partOf<float>(record, record.view.realData, "realFloats()");
}

std::vector<float> Array::imagFloats() const {
    const detail::HostRecord& record = detail::recordOf(record_);
    if (record.view.imagData == nullptr) {
        return {};
    }
    return partOf<float>(record, record.view.imagData, "imagFloats()");
}

Plugin Plugin::load(const std::string& path) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        throw std::runtime_error("cannot load " + path + ": " + lastLoaderError());
    }
    const FARPROC symbol = GetProcAddress(module, "plgFunction");
    if (symbol == nullptr) {
        const std::string reason = lastLoaderError();
        FreeLibrary(module);
        throw std::runtime_error(path + " has no plgFunction: " + reason);
    }
    // Through the generic function pointer type, which any function pointer converts to and from.
    return Plugin(reinterpret_cast<void*>(module),
                  reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(symbol)));
#else
    makeArrayLibraryGlobal();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw std::runtime_error("cannot load " + path + ": " + dlerror());
    }
    dlerror();
    void* symbol = dlsym(handle, "plgFunction");
    if (symbol == nullptr) {
        const char* reason = dlerror();
        const std::string message =
            path + " has no plgFunction: " + (reason != nullptr ? reason : "null symbol");
        dlclose(handle);
        throw std::runtime_error(message);
    }
    return Plugin(handle, reinterpret_cast<EntryPoint>(symbol));
#endif
}

Plugin::Plugin(void* handle, EntryPoint entry) : handle_(handle), entry_(entry) {}

Plugin::Plugin(Plugin&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      entry_(std::exchange(other.entry_, nullptr)) {}

Plugin& Plugin::operator=(Plugin&& other) noexcept {
    if (this != &other) {
        Plugin discarded(std::move(*this));
        handle_ = std::exchange(other.handle_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
}

Plugin::~Plugin() {
    if (handle_ == nullptr) {
        return;
    }
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

CallResult Plugin::call(int numOutputs, std::span<const ovArray* const> inputs) const {
    if (entry_ == nullptr) {
        throw std::logic_error("call on a plug-in that was moved from");
    }
    if (numOutputs < 0) {
        throw std::invalid_argument("negative number of outputs");
    }
    for (const ovArray* input : inputs) {
        try {
            detail::recordOf(input);
        } catch (const HostFailure& failure) {
            throw std::invalid_argument("input: " + failure.message());
        }
    }

    const auto requested = static_cast<std::size_t>(numOutputs);
    // Room for at least three handles whatever was requested: a plug-in may fill its first output
    // even when none was asked for, and a few extra slots catch a plug-in that writes past them.
    ExactBuffer<ovArray*, 3> slots(std::max<std::size_t>(requested, 3));
    ExactBuffer<const ovArray*, 4> arguments(inputs.size());
    std::copy(inputs.begin(), inputs.end(), arguments.data());
    CallResult result;
    result.outputs.reserve(requested);

    detail::CallScope scope;
    try {
        entry_(numOutputs, slots.data(), static_cast<int>(arguments.size()), arguments.data());
    } catch (const HostFailure& failure) {
        result.error = CallError{failure.identifier(), failure.message()};
    } catch (const std::exception& bug) {
        result.error =
            CallError{"standin:pluginException", std::string("the plug-in threw: ") + bug.what()};
    } catch (...) {
        result.error = CallError{"standin:pluginException",
                                 "the plug-in threw an exception of an unknown type"};
    }
    for (detail::HostRecord* record : scope.finish(slots.span(), requested, result.error)) {
        result.outputs.emplace_back(&record->view);
    }
    result.accounting = scope.takeAccounting();
    return result;
}

CallResult Plugin::call(int numOutputs, std::span<const Array* const> inputs) const {
    ExactBuffer<const ovArray*, 4> records(inputs.size());
    std::transform(inputs.begin(), inputs.end(), records.data(),
                   [](const Array* input) { return input != nullptr ? input->get() : nullptr; });
    return call(numOutputs, records.span());
}

void failNextCallAt(std::size_t operation) {
    detail::setPendingFailure(operation);
}

std::size_t liveBlocks() {
    return detail::liveBlocksOnThisThread();
}

std::size_t liveArrays() {
    return detail::liveRecordsOnThisThread();
}

std::string defaultPluginPath() {
    const char* fromEnvironment = std::getenv("FOLDFIR_PLUGIN");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    const std::string folder = folderOfThisLibrary();
    std::string installed = besideThisLibrary(folder, FOLDFIR_INSTALLED_PLUGIN_PATH);
    if (!installed.empty() && isFile(installed)) {
        return installed;
    }
    return besideThisLibrary(folder, FOLDFIR_BUILT_PLUGIN_PATH);
}

}  // namespace standin
