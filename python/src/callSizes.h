// The plug-in's limits on a call's sizes, checked before the package allocates anything for the
// call.
#pragma once

#include "hostOperands.h"
#include "standinHost.h"

namespace foldfir::python {

// Refuses as the plug-in would, with its identifier (foldfir:sizeTooLarge) and in its words, a call
// whose block (of the layout block) holds more than 2^31 - 1 elements, whose state (of the layout
// state) needs more (its positions per channel x the block's channels), or whose block has more
// channels. The package makes the host's block, and for zi=None a zero state, before the plug-in
// sees them; without this check a call of that size would take that memory, or end as the host's
// out-of-memory failure, before the plug-in refused it. The plug-in's checks that come before
// these still come first: when the sizes are too large, coeffs and tap go to the plug-in with an
// empty block and state, and what it finds wrong with them is raised instead.
void requireSupportedSizes(const standin::Plugin& plugin, const standin::Array& coeffs,
                           const standin::Array& tap, const Layout& block, const Layout& state);

// The positions per channel of a state of this layout: its extent along its sample axis (1 for
// a 0-d state).
py::ssize_t stateRowsOf(const Layout& state);

}  // namespace foldfir::python
