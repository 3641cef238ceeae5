// The walk with the caller's working cells for every variant; foldedTapFilter reaches it through
// this table, so that all filter arithmetic is compiled here.
#include "foldedTapFilter.h"

#include "foldedTapWalk.h"

namespace foldfir {

const PerVariant<CellsWalkPointer>& cellsWalks() {
    static constexpr PerVariant<CellsWalkPointer> walks = perVariant<CellsWalkPointer>(
        []<class V>(std::type_identity<V> /*policy*/) { return &walk::walkWithCells<V>; });
    return walks;
}

}  // namespace foldfir
