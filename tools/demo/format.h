// The text of numbers and sample buffers in the demo's output.
#pragma once

#include <string>

#include "columns.h"

namespace demo {

using testing_support::Columns;

// The shortest text that reads back as the same double.
std::string formatNumber(double value);

// Every value in column-major order, separated by spaces; complex values as a+bi or a-bi.
std::string formatColumns(const Columns& columns);

}  // namespace demo
