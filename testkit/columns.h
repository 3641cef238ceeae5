// Multichannel sample buffers: samples in column-major order, one column per channel, as the host's
// arrays hold them, and their conversion to and from those arrays.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "precision.h"
#include "standinHost.h"

namespace testing_support {

// im is empty for real data and has the size of re for complex data. Single columns hold floats
// (as doubles) and become single host arrays.
struct Columns {
    int numRows = 0;
    int numColumns = 0;
    std::vector<double> re;
    std::vector<double> im;
    foldfir::Precision precision = foldfir::Precision::Double;

    bool isComplex() const { return !im.empty(); }
    std::size_t index(int row, int column) const {
        return static_cast<std::size_t>(column) * static_cast<std::size_t>(numRows) +
               static_cast<std::size_t>(row);
    }
};

Columns zeroColumns(int numRows, int numColumns, bool isComplex);

// The value at a row and column, with a zero imaginary part for real data.
std::complex<double> valueAt(const Columns& columns, int row, int column);

// Rows first .. first + count - 1 of every column.
Columns rowsOf(const Columns& source, int first, int count);

// Writes block into rows first .. of target, which becomes complex when the block is.
void putRows(Columns& target, int first, const Columns& block);

// A numRows x numColumns host array, real or complex and double or single as the columns are.
standin::Array toArray(const Columns& columns);

// The columns in single precision: every value rounded to the nearest float.
Columns inSingle(const Columns& columns);

// A host array as columns: the first dimension gives the rows, all the others the columns; a
// single array gives single columns.
Columns fromArray(const standin::Array& array);

// The value of a 1x1 host array (made by makeScalar); throws for any other number of values.
double scalarOf(const standin::Array& array);

}  // namespace testing_support
