// The one way a call's work is cut: a range [0, total) into runs of nearly equal length.
//
// With rows, the range is whole rows of rowLength laid end to end (the channels of a call, one
// after another). When there are at least as many runs as rows and each row's share of them is
// at least shortestRun long, every row is cut into its share of the runs (the rows' shares differ
// by one at most), equal within the row: no run crosses a row's edge. Otherwise a boundary that
// would leave less than shortestRun of a row on one side moves to that row's edge. With at most
// total / shortestRun pieces, every run's part within a row is then at least shortestRun long or
// the whole row. Runs may come out empty; every element lies in exactly one run, and the runs keep
// their order.
#pragma once

#include <algorithm>
#include <cstdint>

namespace foldfir {

struct RangeCut {
    std::uint64_t total = 0;
    std::uint64_t pieces = 1;       // at least 1
    std::uint64_t rowLength = 0;    // 0: no rows
    std::uint64_t shortestRun = 0;  // within a row

    // Where run i begins; run i ends where run i + 1 begins, and begin(pieces) is total.
    std::uint64_t begin(std::uint64_t i) const {
        if (i >= pieces) {
            return total;
        }
        if (withinRows()) {
            return withinRowBegin(i);
        }
        // i * total / pieces without the product, which could overflow.
        const std::uint64_t even = (total / pieces) * i + (total % pieces) * i / pieces;
        return snapped(even);
    }
    std::uint64_t end(std::uint64_t i) const { return begin(i + 1); }

private:
    std::uint64_t rows() const { return total / rowLength; }

    // Every row takes floor((r + 1) pieces / rows) - floor(r pieces / rows) runs, whose shortest
    // is rowLength over the most a row takes, rounded down.
    bool withinRows() const {
        if (rowLength == 0 || total % rowLength != 0 || pieces < rows()) {
            return false;
        }
        const std::uint64_t most = (pieces + rows() - 1) / rows();
        return rowLength / most >= shortestRun;
    }

    std::uint64_t withinRowBegin(std::uint64_t i) const {
        const std::uint64_t r = rows();
        // The row of run i: the last whose first run is at or before i. There are no more rows
        // than pieces, so no product here exceeds pieces squared.
        const std::uint64_t row = ((i + 1) * r + pieces - 1) / pieces - 1;
        const std::uint64_t firstRun = row * pieces / r;
        const std::uint64_t runs = (row + 1) * pieces / r - firstRun;
        const std::uint64_t j = i - firstRun;
        return row * rowLength + (rowLength / runs) * j + (rowLength % runs) * j / runs;
    }

    std::uint64_t snapped(std::uint64_t b) const {
        if (rowLength == 0) {
            return b;
        }
        const std::uint64_t into = b % rowLength;
        if (into < shortestRun) {
            return b - into;
        }
        return rowLength - into < shortestRun ? std::min(total, b - into + rowLength) : b;
    }
};

// How many runs of at least shortest elements (1 when shortest is 0) total holds, from 1 to most.
inline std::uint64_t runsOfAtLeast(std::uint64_t total, std::uint64_t shortest,
                                   std::uint64_t most) {
    return std::clamp<std::uint64_t>(total / std::max<std::uint64_t>(1, shortest), 1,
                                     std::max<std::uint64_t>(1, most));
}

}  // namespace foldfir
