// The commands of qel-cli as the parser knows them.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <vector>

struct Command {
    CLI::App* parser = nullptr;
    // Runs the command with the options parsed; returns its exit code.
    std::function<int()> run;
    // The command writes files or runs long: Ctrl-C or SIGTERM stops it at
    // its next check and it cleans up. The others end at once.
    bool stopsCleanly = false;
};

// Adds every command but help to app, in the order its help lists them.
std::vector<Command> addCommands(CLI::App& app);
