// The walk for every variant; everything else reaches it through this table.
#include "foldedTapFilter.h"

#include "foldedTapWalk.h"

namespace foldfir {

const VariantKernels& walkKernels() {
    static constexpr VariantKernels kernels = perVariant<KernelPointer>(
        []<class V>(std::type_identity<V> /*policy*/) { return &walk::walkBlock<V>; });
    return kernels;
}

}  // namespace foldfir
