// The array library the stand-in host exports to plug-ins. Each function first counts itself as a
// host operation of the running call (which may fail it by injection, ovFree excepted), then does
// its work; a failure unwinds the caller as a HostFailure.
#include "arrayLibrary.h"

#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "arrayRecord.h"
#include "callScope.h"
#include "standinHost.h"

namespace {

using standin::HostFailure;
using standin::detail::HostRecord;

// The product of the extents, or SIZE_MAX when it does not fit in a size_t: an array with no
// elements may still have more columns than a size_t counts, and a wrapped count would report a
// small one.
std::size_t saturatedProduct(std::span<const int> extents) {
    return standin::extentProduct(extents).value_or(std::numeric_limits<std::size_t>::max());
}

// Hands a new record to the running call (if any) and returns the plug-in's view of it.
ovArray* handOut(HostRecord* record) {
    standin::detail::adoptRecord(record);
    return &record->view;
}

}  // namespace

extern "C" {

std::size_t ovGetM(const ovArray* array) {
    standin::detail::beginOperation();
    return static_cast<std::size_t>(standin::detail::recordOf(array).dims.front());
}

std::size_t ovGetN(const ovArray* array) {
    standin::detail::beginOperation();
    const std::span<const int> dims = standin::detail::recordOf(array).dims;
    return saturatedProduct(dims.subspan(1));
}

std::size_t ovGetNumberOfElements(const ovArray* array) {
    standin::detail::beginOperation();
    // Counted when the record was made, which refuses a shape whose count does not fit.
    return standin::detail::recordOf(array).numElements;
}

const int* ovGetDimensions_700(const ovArray* array) {
    standin::detail::beginOperation();
    return standin::detail::recordOf(array).dims.data();
}

int ovGetClassID(const ovArray* array) {
    standin::detail::beginOperation();
    return standin::detail::recordOf(array).classId;
}

ovArray* ovCreateNumericArray_700(int numDims, const int* dims, int classId, int complexity) {
    standin::detail::beginOperation();
    if (numDims < 0 || (numDims > 0 && dims == nullptr)) {
        throw HostFailure("standin:badArgument",
                          "invalid dimension vector of " + std::to_string(numDims) + " entries");
    }
    if (complexity != 0 && complexity != 1) {
        throw HostFailure("standin:badArgument",
                          "complexity must be 0 or 1, not " + std::to_string(complexity));
    }
    std::vector<int> extents(dims, dims + numDims);
    return handOut(standin::detail::createRecord(classId, std::move(extents), complexity == 1));
}

ovArray* ovCreateDoubleScalar(double value) {
    standin::detail::beginOperation();
    HostRecord* record =
        standin::detail::createRecord(static_cast<int>(ovDoubleClass), {1, 1}, false);
    *record->view.realData = value;
    return handOut(record);
}

ovArray* ovDuplicateArray(const ovArray* array) {
    standin::detail::beginOperation();
    return handOut(standin::detail::duplicateRecord(standin::detail::recordOf(array)));
}

void* ovCalloc(std::size_t count, std::size_t elementSize) {
    standin::detail::beginOperation();
    return standin::detail::allocateBlock(count, elementSize);
}

void ovFree(void* block) {
    standin::detail::beginRelease();
    standin::detail::freeBlock(block);
}

void ovRaiseError(const char* identifier, const char* message) {
    standin::detail::beginOperation();
    throw HostFailure(identifier != nullptr ? identifier : "", message != nullptr ? message : "");
}

}  // extern "C"
