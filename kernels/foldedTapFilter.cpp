// The five instantiations of the walk; everything else sees only their declarations.
#include "foldedTapWalk.h"

namespace foldfir {

template FoldedTapFilterSignature<variants::RRR> foldedTapFilter<variants::RRR>;
template FoldedTapFilterSignature<variants::CCC> foldedTapFilter<variants::CCC>;
template FoldedTapFilterSignature<variants::CRC> foldedTapFilter<variants::CRC>;
template FoldedTapFilterSignature<variants::RCC> foldedTapFilter<variants::RCC>;
template FoldedTapFilterSignature<variants::RRC> foldedTapFilter<variants::RRC>;

}  // namespace foldfir
