// The one way a call's work is cut: a range [0, total) into runs of nearly equal length.
//
// With rows, the range is whole rows of rowLength laid end to end (the channels of a call, one
// after another), and a boundary that would leave less than shortestRun of a row on one side moves
// to that row's edge: with at most total / shortestRun pieces, every run's part within a row is
// then at least shortestRun long or the whole row. Runs may come out empty; every element lies in
// exactly one run, and the runs keep their order.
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
        // i * total / pieces without the product, which could overflow.
        const std::uint64_t even = (total / pieces) * i + (total % pieces) * i / pieces;
        return snapped(even);
    }
    std::uint64_t end(std::uint64_t i) const { return begin(i + 1); }

private:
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
