// The host's array record, as the plug-in sees it.
//
// The host owns every record; the plug-in never creates one and reads exactly four fields straight
// from it. Every other byte belongs to the host, and a host's record may be longer than this
// struct: the plug-in only ever holds pointers to records the host made.
//
// realData and imagData are typed double* whatever the array's class: they point at the elements
// of the array's own class. A single-precision array's parts are floats, read and written through
// a cast of those pointers to float* (ovPartsOf).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

extern "C" {

struct ovArray {
    unsigned char hostBytes0[24];  // the host's own
    std::int32_t numDims;          // number of dimensions
    unsigned char hostBytes1[8];   // the host's own
    std::uint32_t flags;           // bit 9 is the complex flag
    unsigned char hostBytes2[16];  // the host's own
    double* realData;              // the elements' real parts, column-major, of the array's class
    double* imagData;              // the imaginary parts in the same order; null when absent
};

}  // extern "C"

inline constexpr std::uint32_t ovComplexFlag = 0x200U;
// Class identifiers of double-precision and single-precision numeric arrays.
inline constexpr int ovDoubleClass = 6;
inline constexpr int ovSingleClass = 7;

// The element types of double and single arrays.
template <class Real>
concept ovReal = std::is_same_v<Real, double> || std::is_same_v<Real, float>;

// The class of arrays whose elements are Real.
template <ovReal Real>
inline constexpr int ovClassOf = std::is_same_v<Real, float> ? ovSingleClass : ovDoubleClass;

// One part (realData or imagData) of an array of class ovClassOf<Real>, as its elements.
template <ovReal Real>
Real* ovPartsOf(double* part) {
    return reinterpret_cast<Real*>(part);
}

// An array is complex when its complex flag is set and its imaginary data is present; otherwise
// any imaginary data is ignored.
inline bool ovIsComplex(const ovArray* array) {
    return (array->flags & ovComplexFlag) != 0 && array->imagData != nullptr;
}

static_assert(offsetof(ovArray, numDims) == 24);
static_assert(offsetof(ovArray, flags) == 36);
static_assert(offsetof(ovArray, realData) == 56);
static_assert(offsetof(ovArray, imagData) == 64);
static_assert(sizeof(ovArray) == 72);
static_assert(sizeof(double*) == 8, "the record layout is that of a 64-bit host");
