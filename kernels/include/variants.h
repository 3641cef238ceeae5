// The five kernel variants in two precisions, in one place: the enums that name them at run time,
// their element policies, the one list of policies that every table, instantiation and test sweep
// is built from, and visit(), which maps a variant and a precision to its policy.
//
// A variant is named by the kinds (R real, C complex) of its coefficients, input samples and
// state, in that order; every variant with a complex operand has a complex state and a complex
// output. A policy names the element types of the four buffers and gives the six element
// operations of the walk (store a sample, pair sum, coefficient product, accumulate, middle-tap
// product, emit) and the single-coefficient product, each written out so that its rounding order
// is visible. A policy is a template over its real type, double or float: the precision of every
// element and every operation, so that the same operations in the same order give the
// single-precision filter.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "elementOps.h"
#include "precision.h"
#include "typeList.h"

namespace foldfir {

enum class Variant { RRR, CRC, CCC, RCC, RRC };

namespace variants {

// Real coefficients, real input, real state.
template <class R>
struct RRR {
    static constexpr Variant id = Variant::RRR;
    static constexpr const char* name = "RRR";
    static constexpr Precision precision = precisionOf<R>;
    using Real = R;
    using Coeff = R;
    using Input = R;
    using State = R;
    using Output = R;

    static State stored(Input x) { return x; }
    static State pairSum(State upper, State lower) { return upper + lower; }
    static Output product(Coeff c, State pair) { return c * pair; }
    static Output accumulate(Output product, Output sum) { return product + sum; }
    static Output middleProduct(Coeff c, State middle) { return c * middle; }
    static Output emitted(Output sum) { return sum; }
    static Output singleProduct(Coeff c, Input x) { return x * c; }
};

// Complex coefficients, real input, complex state.
template <class R>
struct CRC : ComplexCoeffOps<R> {
    static constexpr Variant id = Variant::CRC;
    static constexpr const char* name = "CRC";
    using Input = R;
    using typename ComplexCoeffOps<R>::Coeff;
    using typename ComplexCoeffOps<R>::State;
    using typename ComplexCoeffOps<R>::Output;

    // A real sample enters the state as (x, +0), whatever the element held before.
    static State stored(Input x) { return {x, R{0}}; }
    // Two products only: the real sample has no imaginary part to multiply.
    static Output singleProduct(const Coeff& c, Input x) { return {c.re * x, c.im * x}; }
};

// Complex coefficients, complex input, complex state.
template <class R>
struct CCC : ComplexCoeffOps<R> {
    static constexpr Variant id = Variant::CCC;
    static constexpr const char* name = "CCC";
    using Input = InterleavedComplexOf<R>;
    using typename ComplexCoeffOps<R>::Coeff;
    using typename ComplexCoeffOps<R>::State;
    using typename ComplexCoeffOps<R>::Output;

    static State stored(const Input& x) { return x; }
    static Output singleProduct(const Coeff& c, const Input& x) { return complexProduct(c, x); }
};

// Real coefficients, complex input, complex state.
template <class R>
struct RCC : RealCoeffOps<R> {
    static constexpr Variant id = Variant::RCC;
    static constexpr const char* name = "RCC";
    using Input = InterleavedComplexOf<R>;
    using typename RealCoeffOps<R>::Coeff;
    using typename RealCoeffOps<R>::State;
    using typename RealCoeffOps<R>::Output;

    static State stored(const Input& x) { return x; }
    static Output singleProduct(Coeff c, const Input& x) { return realCoeffProduct(c, x); }
};

// Real coefficients, real input, complex state.
template <class R>
struct RRC : RealCoeffOps<R> {
    static constexpr Variant id = Variant::RRC;
    static constexpr const char* name = "RRC";
    using Input = R;
    using typename RealCoeffOps<R>::Coeff;
    using typename RealCoeffOps<R>::State;
    using typename RealCoeffOps<R>::Output;

    static State stored(Input x) { return {x, R{0}}; }
    // The plain product: the imaginary part is +0 whatever the sample, with no product by zero.
    static Output singleProduct(Coeff c, Input x) { return {x * c, R{0}}; }
};

// The five variants in one precision, in the order of the enum.
template <class R>
using VariantsIn = TypeList<RRR<R>, CRC<R>, CCC<R>, RCC<R>, RRC<R>>;

}  // namespace variants

// Every policy: the five variants in double precision, then in single.
using VariantPolicies =
    decltype(concatenated(variants::VariantsIn<double>{}, variants::VariantsIn<float>{}));

template <class... Vs>
consteval bool inEnumOrder(TypeList<Vs...> /*list*/) {
    std::size_t position = 0;
    return ((Vs::id == static_cast<Variant>(position++)) && ...);
}
static_assert(inEnumOrder(variants::VariantsIn<double>{}) &&
                  inEnumOrder(variants::VariantsIn<float>{}),
              "one policy per variant, in the enum's order");

// The five variants.
inline constexpr std::size_t variantCount = variants::VariantsIn<double>::size;

// The kinds of a policy's operands.
template <class V>
inline constexpr bool hasComplexCoeffs = !std::is_same_v<typename V::Coeff, typename V::Real>;
template <class V>
inline constexpr bool hasComplexInputs = !std::is_same_v<typename V::Input, typename V::Real>;
template <class V>
inline constexpr bool hasComplexState = !std::is_same_v<typename V::State, typename V::Real>;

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
decltype(auto) visitIn(TypeList<First, Rest...> /*list*/, Variant variant, Precision precision,
                       F& f) {
    if constexpr (sizeof...(Rest) == 0) {
        return f(std::type_identity<First>{});
    } else {
        if (variant == First::id && precision == First::precision) {
            return f(std::type_identity<First>{});
        }
        return visitIn(TypeList<Rest...>{}, variant, precision, f);
    }
}

}  // namespace detail

// f(std::type_identity<Policy>{}) for the policy of variant in precision, and what it returns (the
// same type for every policy).
template <class F>
decltype(auto) visit(Variant variant, Precision precision, F&& f) {
    return detail::visitIn(VariantPolicies{}, variant, precision, f);
}

// f(std::type_identity<Policy>{}) for every policy, in the list's order.
template <class F>
void forEachVariant(F&& f) {
    [&f]<class... Vs>(TypeList<Vs...> /*list*/) {
        (f(std::type_identity<Vs>{}), ...);
    }(VariantPolicies{});
}

// Every variant, in the enum's order.
inline constexpr auto allVariants = []<class... Vs>(TypeList<Vs...> /*list*/) {
    return std::array<Variant, sizeof...(Vs)>{Vs::id...};
}(variants::VariantsIn<double>{});

inline constexpr std::array allPrecisions{Precision::Double, Precision::Single};

// Which operands of a variant are complex, in either precision.
inline OperandKinds operandKindsOf(Variant variant) {
    return visit(variant, Precision::Double, []<class V>(std::type_identity<V> /*policy*/) {
        return OperandKinds{hasComplexCoeffs<V>, hasComplexInputs<V>, hasComplexState<V>};
    });
}

inline const char* variantName(Variant variant) {
    return visit(variant, Precision::Double,
                 []<class V>(std::type_identity<V> /*policy*/) { return V::name; });
}

inline const char* precisionName(Precision precision) {
    return precision == Precision::Single ? "single" : "double";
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
