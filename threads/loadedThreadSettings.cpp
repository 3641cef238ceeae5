#include "threadSettings.h"

namespace foldfir {
namespace {

// Read once, when the plug-in loads: a program that only reports what the plug-in will do links
// the reading rule without this file.
const ThreadSettings settings = readThreadSettings();

}  // namespace

const ThreadSettings& loadedThreadSettings() {
    return settings;
}

}  // namespace foldfir
