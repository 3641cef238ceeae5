// A progress line on stderr: on a terminal one line rewritten in place, otherwise a few plain
// lines.
#pragma once

#include <cstddef>
#include <string>

namespace demo {

class ProgressLine {
public:
    // total is the number of samples per channel that make 100%.
    ProgressLine(std::string label, std::size_t total);

    // Shows done of total when the percentage has reached a new step: every 1% on a terminal,
    // every 25% otherwise.
    void update(std::size_t done);

private:
    std::string label_;
    std::size_t total_;
    bool isTerminal_;
    int shown_ = -1;
};

}  // namespace demo
