// A list of types: the fixed lists of kernel variants and kernel targets that dispatch tables
// are built from, so that no table or instantiation repeats a list by hand.
#pragma once

#include <cstddef>
#include <type_traits>

namespace foldfir {

template <class... Ts>
struct TypeList {
    static constexpr std::size_t size = sizeof...(Ts);
};

// The position of T in the list; a compile error when T is not in it.
template <class T, class... Ts>
consteval std::size_t indexIn(TypeList<Ts...> /*list*/) {
    static_assert((std::is_same_v<T, Ts> || ...), "the type is not in the list");
    std::size_t index = 0;
    static_cast<void>(((std::is_same_v<T, Ts> ? false : (++index, true)) && ...));
    return index;
}

template <class... As, class... Bs>
constexpr TypeList<As..., Bs...> concatenated(TypeList<As...> /*first*/,
                                              TypeList<Bs...> /*second*/) {
    return {};
}

}  // namespace foldfir
