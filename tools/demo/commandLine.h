// The demo's command line: its options, their parsing and the usage text.
#pragma once

#include <cstdio>
#include <span>
#include <string>

namespace demo {

struct Options {
    std::string pluginPath;  // empty: standin::defaultPluginPath()
    int blockLength = 1024;
    int numTaps = 63;
    int numChannels = 8;
    double seconds = 10.0;
};

struct CommandLine {
    Options options;
    bool showHelp = false;
    std::string error;  // empty when the command line is good
};

void printUsage(std::FILE* stream);

// The arguments after the program's name; the first bad one sets error and ends the parse.
CommandLine parseCommandLine(std::span<char* const> arguments);

}  // namespace demo
