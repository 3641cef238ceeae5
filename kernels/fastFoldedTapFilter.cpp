// The fast path's dispatch: the kernel table of every target, which targets this processor runs,
// and which of them fastestKernels() runs a call on. The bookkeeping of the lane targets is in
// laneFilter.h, their arithmetic in their own translation units.
#include "fastFoldedTapFilter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "fastPathTuning.h"
#include "foldedTapWalk.h"
#include "laneFilter.h"

namespace foldfir {
namespace {

// The kernel of Tag for variant V.
template <class Tag, class V>
constexpr KernelPointer<V> kernelOn() {
    if constexpr (std::is_same_v<Tag, targets::ScalarWalk>) {
        return &walk::scalarWalk<V>;
    } else if constexpr (std::is_same_v<Tag, targets::RegisterWalk>) {
        return &fastpath::registerWalk<V>;
    } else {
        return &fastpath::laneFilter<Tag, V>;
    }
}

template <class Tag>
const char* missingHere() {
    if constexpr (requires { Tag::missing(); }) {
        return Tag::missing();
    } else {
        return nullptr;
    }
}

// Every target's kernels, in BuildTargets' order.
constexpr auto kernelTables = []<class... Tags>(TypeList<Tags...> /*targets*/) {
    return std::array<VariantKernels, sizeof...(Tags)>{perVariant<KernelPointer>(
        []<class V>(std::type_identity<V> /*policy*/) { return kernelOn<Tags, V>(); })...};
}(BuildTargets{});

constexpr std::array targetNames = []<class... Tags>(TypeList<Tags...> /*targets*/) {
    return std::array{Tags::name...};
}(BuildTargets{});

constexpr std::array fastPathFromWork = []<class... Tags>(TypeList<Tags...> /*targets*/) {
    return std::array{tuning::fastPathFromWork<Tags>...};
}(BuildTargets{});

// What this processor runs, found once.
struct AvailableTargets {
    std::array<const char*, BuildTargets::size> missing{};
    std::array<KernelTarget, BuildTargets::size> targets{};
    std::size_t count = 0;
    FastPathChoice choice{};
};

template <class... Tags>
AvailableTargets detectTargets(TypeList<Tags...> /*targets*/) {
    AvailableTargets available{{missingHere<Tags>()...}};
    for (std::size_t index = 0; index < available.missing.size(); ++index) {
        if (available.missing[index] == nullptr) {
            available.targets[available.count++] = KernelTarget{index};
        }
    }
    // The walks always run, so a fastest target that serves large calls only has a slower one.
    const KernelTarget fastest = available.targets[available.count - 1];
    const std::uint64_t fromWork = fastPathFromWork[fastest.index];
    available.choice = {fastest, fromWork > 0 ? available.targets[available.count - 2] : fastest,
                        fromWork};
    return available;
}

const AvailableTargets& availableTargets() {
    static const AvailableTargets available = detectTargets(BuildTargets{});
    return available;
}

// The fast path where the fastest target serves large calls only: each call, or each piece of a
// call shared among threads, on the target its own work calls for (a core's clock is its own).
template <class V>
void byWork(FilterBlock<V>& block) {
    kernelsOn(fastPathTargetFor(block.numCoeffs, block.numSamples, block.numChannels))
        .template of<V>()(block);
}

constexpr VariantKernels byWorkKernels =
    perVariant<KernelPointer>([]<class V>(std::type_identity<V> /*policy*/) { return &byWork<V>; });

}  // namespace

const char* kernelTargetName(KernelTarget target) {
    return target.index < targetNames.size() ? targetNames[target.index] : "?";
}

const char* kernelTargetMissing(KernelTarget target) {
    return availableTargets().missing[target.index];
}

std::span<const KernelTarget> availableKernelTargets() {
    const AvailableTargets& available = availableTargets();
    return {available.targets.data(), available.count};
}

KernelTarget fastestKernelTarget() {
    return availableKernelTargets().back();
}

const FastPathChoice& fastPathChoice() {
    return availableTargets().choice;
}

KernelTarget fastPathTargetFor(std::uint32_t numCoeffs, std::uint32_t numSamples,
                               std::uint32_t numChannels) {
    const FastPathChoice& choice = fastPathChoice();
    const std::uint64_t work = std::uint64_t{numSamples} * numChannels * (numCoeffs / 2);
    return work >= choice.wideFromWork ? choice.wide : choice.narrow;
}

std::string fastPathDescription() {
    const FastPathChoice& choice = fastPathChoice();
    std::string description = kernelTargetName(choice.wide);
    if (choice.wideFromWork > 0) {
        description += " from " + std::to_string(choice.wideFromWork) +
                       " outputs x coefficient pairs per call, " + kernelTargetName(choice.narrow) +
                       " below";
    }
    return description;
}

const VariantKernels& kernelsOn(KernelTarget target) {
    return kernelTables[target.index];
}

const VariantKernels& fastestKernels() {
    static const VariantKernels& kernels =
        fastPathChoice().wideFromWork == 0 ? kernelsOn(fastPathChoice().wide) : byWorkKernels;
    return kernels;
}

}  // namespace foldfir
