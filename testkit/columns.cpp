/*
 * Builds, slices and rounds column-major sample buffers and converts them to and from host arrays.
 * An empty im marks real data, and together with precision it decides which kind of array a buffer
 * becomes. Buffers hold doubles even when marked single, so narrowing to float happens only on the
 * way through inSingle or toArray. A range of rows is a separate run in each column, which is why
 * slices are copied column by column.
 */
#include "columns.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "ovArray.h"

namespace testing_support {

Columns zeroColumns(int numRows, int numColumns, bool isComplex) {
    // Each factor is widened before the product, which could overflow an int.
    const std::size_t count =
        static_cast<std::size_t>(numRows) * static_cast<std::size_t>(numColumns);
    // With no elements, im is empty even when complex was asked for, so such a buffer reads as
    // real.
    return Columns{numRows, numColumns, std::vector<double>(count),
                   isComplex ? std::vector<double>(count) : std::vector<double>{}};
}

namespace {

std::vector<float> floatsOf(const std::vector<double>& values) {
    return {values.begin(), values.end()};
}

std::vector<double> doublesOf(const std::vector<float>& values) {
    return {values.begin(), values.end()};
}

}  // namespace

// The trip through float drops the bits a float cannot hold: 0.1 comes back as about 0.1000000015.
// An empty im stays empty, so real data stays real.
Columns inSingle(const Columns& columns) {
    Columns single = columns;
    single.re = doublesOf(floatsOf(columns.re));
    single.im = doublesOf(floatsOf(columns.im));
    single.precision = foldfir::Precision::Single;
    return single;
}

std::complex<double> valueAt(const Columns& columns, int row, int column) {
    const std::size_t i = columns.index(row, column);
    return {columns.re[i], columns.isComplex() ? columns.im[i] : 0.0};
}

// The caller keeps first + count within the source's rows, as nothing here checks it; past the end
// of a column lie the next column's samples.
Columns rowsOf(const Columns& source, int first, int count) {
    Columns block = zeroColumns(count, source.numColumns, source.isComplex());
    // zeroColumns leaves the precision at double; without this line, toArray would turn a slice of
    // single data into a double array.
    block.precision = source.precision;
    for (int column = 0; column < source.numColumns; ++column) {
        // With 5 source rows, first 2 and count 3, column 1 is read from 1 * 5 + 2 = 7 and written
        // from 1 * 3 + 0 = 3.
        const auto from = static_cast<std::ptrdiff_t>(source.index(first, column));
        const auto to = static_cast<std::ptrdiff_t>(block.index(0, column));
        std::copy_n(source.re.begin() + from, count, block.re.begin() + to);
        if (source.isComplex()) {
            std::copy_n(source.im.begin() + from, count, block.im.begin() + to);
        }
    }
    return block;
}

void putRows(Columns& target, int first, const Columns& block) {
    // This comes before the copying, which needs im at full size; rows outside the block get zero
    // imaginary parts.
    if (block.isComplex() && !target.isComplex()) {
        target.im.assign(target.re.size(), 0.0);
    }
    for (int column = 0; column < block.numColumns; ++column) {
        const auto from = static_cast<std::ptrdiff_t>(block.index(0, column));
        const auto to = static_cast<std::ptrdiff_t>(target.index(first, column));
        std::copy_n(block.re.begin() + from, block.numRows, target.re.begin() + to);
        if (block.isComplex()) {
            std::copy_n(block.im.begin() + from, block.numRows, target.im.begin() + to);
        }
    }
}

standin::Array toArray(const Columns& columns) {
    std::vector<int> dims{columns.numRows, columns.numColumns};
    if (columns.precision == foldfir::Precision::Single) {
        if (columns.isComplex()) {
            return standin::Array::complexSingle(std::move(dims), floatsOf(columns.re),
                                                 floatsOf(columns.im));
        }
        return standin::Array::realSingle(std::move(dims), floatsOf(columns.re));
    }
    if (columns.isComplex()) {
        return standin::Array::complex(std::move(dims), columns.re, columns.im);
    }
    return standin::Array::real(std::move(dims), columns.re);
}

Columns fromArray(const standin::Array& array) {
    const std::vector<int> dims = array.dims();
    const int numRows = dims.empty() ? 0 : dims.front();
    const std::size_t count = array.numElements();
    // Trailing dimensions fold into columns: 4 x 3 x 2 has 24 elements, so 4 rows and 6 columns.
    // With no rows the division is skipped and the column count becomes 0, whatever the array's
    // other dimensions were.
    const int numColumns =
        numRows == 0 ? 0 : static_cast<int>(count / static_cast<std::size_t>(numRows));
    if (array.classId() == ovSingleClass) {
        return Columns{numRows, numColumns, doublesOf(array.realFloats()),
                       doublesOf(array.imagFloats()), foldfir::Precision::Single};
    }
    // Precision is left at its default, double, for every class other than single.
    return Columns{numRows, numColumns, array.real(), array.imag()};
}

double scalarOf(const standin::Array& array) {
    const std::vector<double> values = array.real();
    // Checked before front(), which must not be called on an empty vector.
    if (values.size() != 1) {
        throw std::runtime_error("expected a scalar, got " + std::to_string(values.size()) +
                                 " values");
    }
    return values.front();
}

}  // namespace testing_support
