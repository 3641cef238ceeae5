// The package's own refusal of a call's arguments, beside the plug-in's (standin::HostFailure with
// a "foldfir:..." identifier): a call the plug-in would accept but that would not do what its
// caller meant, or that the host cannot represent. The module raises it in Python as
// foldfir.ArgumentError, a ValueError, without an identifier.
#pragma once

#include <stdexcept>

namespace foldfir::python {

class ArgumentFailure : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

}  // namespace foldfir::python
