// The five kernel variants, in one place: the enum that names them at run time, their element
// policies, the one list of policies that every table, instantiation and test sweep is built
// from, and visit(), which maps a variant to its policy.
//
// A variant is named by the kinds (R real, C complex) of its coefficients, input samples and
// state, in that order; every variant with a complex operand has a complex state and a complex
// output. A policy names the element types of the four buffers and gives the six element
// operations of the walk (store a sample, pair sum, coefficient product, accumulate, middle-tap
// product, emit) and the single-coefficient product, each written out so that its rounding order
// is visible.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "elementOps.h"
#include "typeList.h"

namespace foldfir {

enum class Variant { RRR, CRC, CCC, RCC, RRC };

namespace variants {

// Real coefficients, real input, real state.
struct RRR {
    static constexpr Variant id = Variant::RRR;
    static constexpr const char* name = "RRR";
    using Coeff = double;
    using Input = double;
    using State = double;
    using Output = double;

    static State stored(Input x) { return x; }
    static State pairSum(State upper, State lower) { return upper + lower; }
    static Output product(Coeff c, State pair) { return c * pair; }
    static Output accumulate(Output product, Output sum) { return product + sum; }
    static Output middleProduct(Coeff c, State middle) { return c * middle; }
    static Output emitted(Output sum) { return sum; }
    static Output singleProduct(Coeff c, Input x) { return x * c; }
};

// Complex coefficients, real input, complex state.
struct CRC : ComplexCoeffOps {
    static constexpr Variant id = Variant::CRC;
    static constexpr const char* name = "CRC";
    using Input = double;

    // A real sample enters the state as (x, +0.0), whatever the element held before.
    static State stored(Input x) { return {x, 0.0}; }
    // Two products only: the real sample has no imaginary part to multiply.
    static Output singleProduct(const Coeff& c, Input x) { return {c.re * x, c.im * x}; }
};

// Complex coefficients, complex input, complex state.
struct CCC : ComplexCoeffOps {
    static constexpr Variant id = Variant::CCC;
    static constexpr const char* name = "CCC";
    using Input = InterleavedComplex;

    static State stored(const Input& x) { return x; }
    static Output singleProduct(const Coeff& c, const Input& x) { return complexProduct(c, x); }
};

// Real coefficients, complex input, complex state.
struct RCC : RealCoeffOps {
    static constexpr Variant id = Variant::RCC;
    static constexpr const char* name = "RCC";
    using Input = InterleavedComplex;

    static State stored(const Input& x) { return x; }
    static Output singleProduct(Coeff c, const Input& x) { return realCoeffProduct(c, x); }
};

// Real coefficients, real input, complex state.
struct RRC : RealCoeffOps {
    static constexpr Variant id = Variant::RRC;
    static constexpr const char* name = "RRC";
    using Input = double;

    static State stored(Input x) { return {x, 0.0}; }
    // The plain product: the imaginary part is +0.0 whatever the sample, with no product by zero.
    static Output singleProduct(Coeff c, Input x) { return {x * c, 0.0}; }
};

}  // namespace variants

// Every variant's policy, in the order of the enum.
using VariantPolicies =
    TypeList<variants::RRR, variants::CRC, variants::CCC, variants::RCC, variants::RRC>;

template <class... Vs>
consteval bool inEnumOrder(TypeList<Vs...> /*list*/) {
    std::size_t position = 0;
    return ((Vs::id == static_cast<Variant>(position++)) && ...);
}
static_assert(inEnumOrder(VariantPolicies{}), "one policy per variant, in the enum's order");

inline constexpr std::size_t variantCount = VariantPolicies::size;

// The kinds of a policy's operands.
template <class V>
inline constexpr bool hasComplexCoeffs = !std::is_same_v<typename V::Coeff, double>;
template <class V>
inline constexpr bool hasComplexInputs = !std::is_same_v<typename V::Input, double>;
template <class V>
inline constexpr bool hasComplexState = !std::is_same_v<typename V::State, double>;

// Which operands of a call are complex.
struct OperandKinds {
    bool coeffs;
    bool inputs;
    bool states;

    // Whether any is: then the outputs and the state a call leaves are complex.
    constexpr bool any() const { return coeffs || inputs || states; }
};

// The variant that serves a call with operands of these kinds. Complex coefficients decide first,
// then a complex input block; the state's kind matters only when both are real.
constexpr Variant variantFor(const OperandKinds& kinds) {
    if (kinds.coeffs) {
        return kinds.inputs ? Variant::CCC : Variant::CRC;
    }
    if (kinds.inputs) {
        return Variant::RCC;
    }
    return kinds.states ? Variant::RRC : Variant::RRR;
}

namespace detail {

template <class F, class First, class... Rest>
decltype(auto) visitIn(TypeList<First, Rest...> /*list*/, Variant variant, F& f) {
    if constexpr (sizeof...(Rest) == 0) {
        return f(std::type_identity<First>{});
    } else {
        if (variant == First::id) {
            return f(std::type_identity<First>{});
        }
        return visitIn(TypeList<Rest...>{}, variant, f);
    }
}

}  // namespace detail

// f(std::type_identity<Policy>{}) for the policy of variant, and what it returns (the same type
// for every policy).
template <class F>
decltype(auto) visit(Variant variant, F&& f) {
    return detail::visitIn(VariantPolicies{}, variant, f);
}

// f(std::type_identity<Policy>{}) for every policy, in the list's order.
template <class F>
void forEachVariant(F&& f) {
    [&f]<class... Vs>(TypeList<Vs...> /*list*/) {
        (f(std::type_identity<Vs>{}), ...);
    }(VariantPolicies{});
}

// Every variant, in the list's order.
inline constexpr auto allVariants = []<class... Vs>(TypeList<Vs...> /*list*/) {
    return std::array<Variant, sizeof...(Vs)>{Vs::id...};
}(VariantPolicies{});

// Which operands of a variant are complex.
inline OperandKinds operandKindsOf(Variant variant) {
    return visit(variant, []<class V>(std::type_identity<V> /*policy*/) {
        return OperandKinds{hasComplexCoeffs<V>, hasComplexInputs<V>, hasComplexState<V>};
    });
}

inline const char* variantName(Variant variant) {
    return visit(variant, []<class V>(std::type_identity<V> /*policy*/) { return V::name; });
}

// One Entry<Policy> for every variant, in the list's order: a dispatch table over the variants.
template <template <class> class Entry, class List = VariantPolicies>
struct PerVariant;

template <template <class> class Entry, class... Vs>
struct PerVariant<Entry, TypeList<Vs...>> {
    std::tuple<Entry<Vs>...> entries;

    template <class V>
    constexpr const Entry<V>& of() const {
        return std::get<indexIn<V>(TypeList<Vs...>{})>(entries);
    }
};

// The table whose entry for each policy V is make(std::type_identity<V>{}).
template <template <class> class Entry, class Make>
constexpr PerVariant<Entry> perVariant(Make make) {
    return [&make]<class... Vs>(TypeList<Vs...> /*list*/) {
        return PerVariant<Entry>{{make(std::type_identity<Vs>{})...}};
    }(VariantPolicies{});
}

}  // namespace foldfir
