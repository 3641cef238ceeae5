#include "progressLine.h"

#include <cstdio>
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

ProgressLine::ProgressLine(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), isTerminal_(stderrIsTerminal()) {}

void ProgressLine::update(std::size_t done) {
    const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
    const int step = isTerminal_ ? 1 : 25;
    if (percent / step == shown_ / step) {
        return;
    }
    shown_ = percent;
    if (isTerminal_) {
        std::fprintf(stderr, "\r%s: %3d%% (%zu of %zu samples per channel)", label_.c_str(),
                     percent, done, total_);
        if (done == total_) {
            std::fputc('\n', stderr);
        }
    } else {
        std::fprintf(stderr, "%s: %d%%\n", label_.c_str(), percent / step * step);
    }
    std::fflush(stderr);
}

}  // namespace demo
