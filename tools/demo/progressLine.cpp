/*
 * Writes progress to stderr in one of two styles, chosen once at construction by whether stderr is
 * a terminal. All text goes through show; start sets up a count and update passes on just the
 * changes worth showing.
 */
#include "progressLine.h"

#include <cstdio>
#include <string>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace demo {
namespace {

bool stderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

ProgressLine::ProgressLine(std::string phase)
    : phase_(std::move(phase)), isTerminal_(stderrIsTerminal()) {}

void ProgressLine::show(const std::string& text) {
    const std::string line = phase_ + ": " + text;
    if (isTerminal_) {
        // Blanks over whatever of the last text this one does not cover.
        const std::size_t blanks = shownLength_ > line.size() ? shownLength_ - line.size() : 0;
        // The carriage return rewrites the line in place: after 20 characters, a text of 15 is
        // followed by 5 blanks.
        std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(blanks), "");
        shownLength_ = line.size();
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}

void ProgressLine::step(const std::string& what) {
    show(what);
}

void ProgressLine::start(const std::string& what, std::size_t total) {
    counted_ = what;
    total_ = total;
    // On a terminal -1 differs from 0, so 0% appears at once. Otherwise -1 / 25 truncates to 0,
    // the same step as 0%, and nothing is written until 25% is reached.
    shown_ = -1;
    update(0);
}

void ProgressLine::update(std::size_t done) {
    // An empty count is complete from the start, which also avoids dividing by zero.
    const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
    const int stepSize = isTerminal_ ? 1 : 25;
    if (percent / stepSize == shown_ / stepSize) {
        return;
    }
    shown_ = percent;
    if (isTerminal_) {
        show(counted_ + ": " + std::to_string(percent) + "% (" + std::to_string(done) + " of " +
             std::to_string(total_) + " samples per channel)");
    } else {
        // Rounded down to the quarter reached: 130 of 400 is 32%, shown as 25%.
        show(counted_ + ": " + std::to_string(percent / stepSize * stepSize) + "%");
    }
}

void ProgressLine::finish() {
    show("done");
    if (isTerminal_) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

}  // namespace demo
