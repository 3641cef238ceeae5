// One channel of a call seen as one stream: the state's samples before the block, then the
// block, in the form the state holds them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "variants.h"

namespace foldfir {

// One channel's stream: X[s] for s >= 0 is the block's sample s, for -stateLength < s < 0 the
// state's sample -s steps before the block, at position (tapIndex - s) mod stateLength.
template <class V>
struct ChannelStream {
    typename V::State* column;
    const typename V::Input* inputs;
    std::int32_t length;
    std::int32_t tapIndex;

    std::int32_t positionOf(std::int64_t s) const {
        std::int64_t p = (std::int64_t{tapIndex} - s) % length;
        return static_cast<std::int32_t>(p < 0 ? p + length : p);
    }

    // X[start .. start + count - 1], as the state holds them, to re (and im for complex states).
    void copy(std::int64_t start, std::uint32_t count, typename V::Real* re,
              typename V::Real* im) const {
        std::uint32_t q = 0;
        if (start < 0) {
            const std::uint32_t fromState =
                -start < std::int64_t{count} ? static_cast<std::uint32_t>(-start) : count;
            // Positions fall by one per step, wrapping once: runs down to position 0, then
            // from the top, with no test for the wrap per element.
            std::int32_t p = positionOf(start);
            while (q < fromState) {
                const std::uint32_t run =
                    std::min(fromState - q, static_cast<std::uint32_t>(p) + 1);
                for (std::uint32_t k = 0; k < run; ++k) {
                    split(column[p - static_cast<std::int32_t>(k)], re + q + k, im + q + k);
                }
                q += run;
                p = length - 1;
            }
        }
        const typename V::Input* block = inputs + (start + q);
        if constexpr (!hasComplexState<V>) {
            // Real samples are stored as they are: one block copy, not an element loop.
            std::copy_n(block, count - q, re + q);
        } else {
            for (std::uint32_t r = 0; q < count; ++q, ++r) {
                split(V::stored(block[r]), re + q, im + q);
            }
        }
    }

    static void split(const typename V::State& v, typename V::Real* re, typename V::Real* im) {
        if constexpr (!hasComplexState<V>) {
            *re = v;
            static_cast<void>(im);
        } else {
            *re = v.re;
            *im = v.im;
        }
    }

    // X[s] as the state holds it.
    typename V::State at(std::int64_t s) const {
        return s >= 0 ? V::stored(inputs[s]) : column[positionOf(s)];
    }

    // A column of the same length as the stream leaves the state just before block sample j,
    // with tapIndex 0: position 0 holds the oldest sample, X[j - length], which the next sample
    // overwrites, and position q the sample q steps before j.
    void stateBefore(std::int64_t j, typename V::State* to) const {
        to[0] = at(j - length);
        // Positions 1 .. min(j, length - 1) from the block, newest first; the rest from the state,
        // whose positions then rise by one per step, wrapping once: two runs of plain copies.
        const std::int32_t fromBlock = j < length - 1 ? static_cast<std::int32_t>(j) : length - 1;
        for (std::int32_t q = 1; q <= fromBlock; ++q) {
            to[q] = V::stored(inputs[j - q]);
        }
        const std::int32_t q = fromBlock + 1;
        if (q < length) {
            const std::int32_t p = positionOf(j - q);
            const std::int32_t upper = std::min(length - q, length - p);
            std::copy_n(column + p, upper, to + q);
            std::copy_n(column, length - q - upper, to + q + upper);
        }
    }

    // The walk leaves block sample j at position (tapIndex - j) mod length, the later samples
    // over the earlier: the last min(numSamples, length) stay.
    void writeFinalState(std::uint32_t numSamples) const {
        const std::uint32_t first = numSamples > static_cast<std::uint32_t>(length)
                                        ? numSamples - static_cast<std::uint32_t>(length)
                                        : 0;
        // Runs down to position 0, then from the top: no test for the wrap per element.
        std::int32_t p = positionOf(first);
        for (std::uint32_t j = first; j < numSamples;) {
            const std::uint32_t run = std::min(numSamples - j, static_cast<std::uint32_t>(p) + 1);
            for (std::uint32_t k = 0; k < run; ++k) {
                column[p - static_cast<std::int32_t>(k)] = V::stored(inputs[j + k]);
            }
            j += run;
            p = length - 1;
        }
    }
};

}  // namespace foldfir
