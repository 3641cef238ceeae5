// Calls the plug-in as [y, zf, tapIndex] = filter(coeffs, block, state, tapIndex) and keeps the
// time spent in the calls.
#pragma once

#include <chrono>
#include <cstddef>

#include "standinHost.h"

namespace demo {

struct FilterOutputs {
    standin::Array y;
    standin::Array zf;
    standin::Array tapIndex;
};

class FilterCaller {
public:
    explicit FilterCaller(const standin::Plugin& plugin) : plugin_(plugin) {}

    // Throws when the plug-in reports an error or returns other than three outputs.
    FilterOutputs call(const standin::Array& coeffs, const standin::Array& block,
                       const standin::Array& state, const standin::Array& tapIndex);

    // Time spent inside the plug-in calls, the host's own work in the call included.
    std::chrono::duration<double> callTime() const { return callTime_; }
    std::size_t numCalls() const { return numCalls_; }

private:
    const standin::Plugin& plugin_;
    std::chrono::duration<double> callTime_{};
    std::size_t numCalls_ = 0;
};

}  // namespace demo
