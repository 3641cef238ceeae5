// Which kernel variant serves a call, by the kinds of coefficients, input block and state. The
// rows are tested in this order: complex coefficients decide first, then a complex input block;
// the state's kind matters only when both are real.
#pragma once

namespace foldfir {

enum class Variant { CCC, CRC, RCC, RRC, RRR };

inline Variant selectVariant(int coeffsAreComplex, int inputsAreComplex, int statesAreComplex) {
    if (coeffsAreComplex == 1) {
        return inputsAreComplex == 1 ? Variant::CCC : Variant::CRC;
    }
    if (inputsAreComplex == 1) {
        return Variant::RCC;
    }
    return statesAreComplex == 1 ? Variant::RRC : Variant::RRR;
}

}  // namespace foldfir
