// The progress of one phase of the demo (the real signal, the complex one) on stderr: on a
// terminal one line rewritten in place, otherwise a line per step and per quarter of a counted
// step. Every line names the phase: "real: blocks: 50%".
#pragma once

#include <cstddef>
#include <string>

namespace demo {

class ProgressLine {
public:
    explicit ProgressLine(std::string phase);

    // A step whose length is not counted, shown as it starts: "real: making the test signal".
    void step(const std::string& what);

    // A counted step of total samples per channel; update shows done of total when the
    // percentage has reached a new step: every 1% on a terminal, every 25% otherwise.
    void start(const std::string& what, std::size_t total);
    void update(std::size_t done);

    // The phase is over: "real: done", which ends the line on a terminal.
    void finish();

private:
    // Shows text after the phase's name: in place of the last text on a terminal, on a line of
    // its own otherwise.
    void show(const std::string& text);

    std::string phase_;
    bool isTerminal_;
    std::size_t shownLength_ = 0;
    std::string counted_;
    std::size_t total_ = 0;
    int shown_ = -1;
};

}  // namespace demo
