// The bytes of one fuzzed call as filterCallFuzzer reads them: which numbers of inputs and outputs,
// which classes, kinds and shapes, which tapIndex and which data they choose. The seed writer
// (fuzzSeeds.cpp) reads its seeds' heads back with the same code, so the two cannot drift apart.
//
// The bytes are read front to back; once they run out every further byte reads as 0 and every
// further value as +0.0. In order:
//   inputs    1 byte: below 0xF0 four inputs, else (byte & 7) inputs
//   outputs   1 byte: below 0xF0 (byte & 3) outputs, else 4 + (byte & 1)
//   N         1 byte: byte % 41 coefficients
//   M         1 byte: byte % 24 samples
//   channels  1 byte: byte % 7 channels, laid out by (byte / 7) % 4 (see blockDims)
//   L         1 byte: below 192 the shortest valid state length for N plus byte % 6, else byte % 48
//   state     1 byte: the state's layout, byte % 8 (see stateDims)
//   coeffs    1 byte: the coefficients' layout, byte % 4
//   tap dims  1 byte: below 0xF0 1x1, else one of four other shapes
//   precision 1 byte: below 0x80 the call's precision is double, else single
//   kinds     4 bytes, coefficients, block, state, tapIndex: below 0xE8 the call's precision
//             (double for tapIndex), else another class, the other precision among them;
//             byte % 3 picks real, complex, or the complex flag without imaginary data
//   tapIndex  1 byte for its kind, then what that kind reads (see tapValue)
//   huge      1 byte: from 0xF8 two more bytes replace the block by an empty one with very many
//             channels and choose a state for it (see makeHuge)
//   data      the values of the double and single operands in turn (coefficients, block, state,
//             then the tapIndex input's elements after its first), real parts then imaginary
//             parts, each value one byte (eighths from -12 to 11.875, or a special value) or, for
//             a raw value, one more byte and the eight bytes of a double or the four of a float;
//             then the bytes of the operands of other classes and of extra inputs
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "standinHost.h"

namespace call_bytes {

// The first byte of the inputs and of the outputs from which they choose another count.
inline constexpr std::uint8_t otherCount = 0xF0;
// The length byte from which the state's length is any, not the shortest valid one plus a step.
inline constexpr std::uint8_t anyStateLength = 192;
// The tap dims byte from which the tapIndex input has another shape than 1x1.
inline constexpr std::uint8_t otherTapShape = 0xF0;
// The precision byte from which the call's operands are single.
inline constexpr std::uint8_t singlePrecision = 0x80;
// The kind byte from which an operand is of another class than the call's precision.
inline constexpr std::uint8_t otherClass = 0xE8;
// The huge byte from which the block is empty with very many channels.
inline constexpr std::uint8_t hugeBlock = 0xF8;
// A data value's first byte: eighths up to firstSpecial (zeroEighths is 0.0), then the special
// values of the testkit (seededValues.h) of the operand's precision in turn, and from rawDouble the
// eight bytes of a double (the four of a float, for a single operand), low byte first.
inline constexpr std::uint8_t zeroEighths = 0x60;
inline constexpr std::uint8_t firstSpecial = 0xC0;
inline constexpr std::uint8_t rawDouble = 0xF0;

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit ByteReader(std::span<const std::uint8_t> bytes)
        : ByteReader(bytes.data(), bytes.size()) {}
    bool exhausted() const { return position_ >= size_; }
    std::uint8_t byte() { return exhausted() ? 0 : data_[position_++]; }
    double rawDouble();
    float rawFloat();
    // A data value: mostly small numbers in eighths, now and then a special or a raw double.
    double value();
    // The same for a single operand: the special values of single precision, or a raw float.
    float singleValue();

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Appends the bytes that read back as value, bit for bit: one where it is an eighth in range or
// one of the special values, else nine (five for a float).
void appendValue(std::vector<std::uint8_t>& out, double value);
void appendValue(std::vector<std::uint8_t>& out, float value);

enum class Complexity { real, complex, flagWithoutImag };

struct OperandPlan {
    std::vector<int> dims;
    standin::ArrayClass arrayClass = standin::ArrayClass::doubleClass;
    Complexity complexity = Complexity::real;
};

// The call that the bytes before the data choose.
struct CallPlan {
    int numInputs = 4;
    int numOutputs = 3;
    OperandPlan operands[4];  // the coefficients, the block, the state and the tapIndex input
    double tap = 0.0;
};

CallPlan readPlan(ByteReader& in);

// Whether an operand's class is double or single: the classes whose elements are data values.
bool holdsValues(const OperandPlan& operand);

// How many data values the operand in slot reads: its real parts but, for the tapIndex input, the
// first, which holds the tap; then its imaginary parts when it is complex. None for another class.
std::size_t dataValues(const CallPlan& plan, int slot);

std::size_t countOf(const std::vector<int>& dims);

// The product of the dimensions after the first: the channels of a block, or of a state's rows.
std::size_t channelsOf(const std::vector<int>& dims);

}  // namespace call_bytes
