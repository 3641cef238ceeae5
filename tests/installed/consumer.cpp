// The README's example call, made by a program outside the tree through the installed stand-in
// host on the installed plug-in, which the stand-in host's defaultPluginPath() must name (run it
// without FOLDFIR_PLUGIN). Exit status 0 when it does and the outputs have the expected bits.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "standinHost.h"

namespace {

// Checks that two paths name the same plug-in file, loads it, runs one filter call and compares
// three outputs with worked values. Each failed step prints a FAIL line to stderr and returns 1,
// and exceptions derived from std::exception end the same way.
bool sameBits(const std::vector<double>& got, const std::vector<double>& want) {
    if (got.size() != want.size()) {
        return false;
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Comparing bit patterns tells -0.0 from 0.0, which == would accept.
        if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(want[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main() {
    try {
        const std::string found = standin::defaultPluginPath();
        std::error_code notCompared;
        // With the error_code overload a path that cannot be examined gives false instead of
        // throwing, and the message adds the reason; two existing but different files leave the
        // code clear.
        if (!std::filesystem::equivalent(found, INSTALLED_PLUGIN, notCompared)) {
            std::fprintf(stderr, "FAIL: defaultPluginPath() is \"%s\", not %s%s%s\n", found.c_str(),
                         INSTALLED_PLUGIN, notCompared ? ": " : "",
                         notCompared ? notCompared.message().c_str() : "");
            return 1;
        }
        const standin::Plugin plugin = standin::Plugin::load(found);
        // Parentheses make zi five zeros, while braces make tap a single element holding 0.
        const std::vector<double> b{1, 2, 3, 2, 1}, x{1, 0, 0, 0, 0, 0, 0}, zi(5), tap{0};
        const standin::Array coeffs = standin::Array::real({5, 1}, b);
        const standin::Array block = standin::Array::real({7, 1}, x);
        const standin::Array state = standin::Array::real({5, 1}, zi);
        const standin::Array tapIndex = standin::Array::real({1, 1}, tap);
        const std::array<const standin::Array*, 4> inputs{&coeffs, &block, &state, &tapIndex};
        const standin::CallResult result = plugin.call(3, inputs);
        // The outputs are read only after this check, and the error only inside it.
        if (!result.ok()) {
            std::fprintf(stderr, "FAIL: %s: %s\n", result.error->identifier.c_str(),
                         result.error->message.c_str());
            return 1;
        }
        // The impulse returns the five coefficients, then zeros. Seven samples pass through five
        // state cells, so a later zero overwrites the 1, and the tap steps back from 0 to (0 - 7)
        // mod 5 = 3.
        const bool expected = sameBits(result.outputs[0].real(), {1, 2, 3, 2, 1, 0, 0}) &&
                              sameBits(result.outputs[1].real(), std::vector<double>(5)) &&
                              sameBits(result.outputs[2].real(), {3});
        if (!expected) {
            std::fprintf(stderr, "FAIL: the installed plug-in's outputs are not the example's\n");
            return 1;
        }
        std::printf("defaultPluginPath() %s: y = 1 2 3 2 1 0 0, tapIndex = 3 (C++ %ld)\n",
                    found.c_str(), static_cast<long>(__cplusplus));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FAIL: %s\n", error.what());
        return 1;
    }
}
