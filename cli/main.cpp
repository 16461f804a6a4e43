// qel-cli: the archive tool from the command line.
#include "commandline.h"
#include "console.h"
#include "helptexts.h"
#include "usage.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#ifndef QEL_VERSION
#define QEL_VERSION "unknown"
#endif

namespace {

// Runs the command parsed. One that stops cleanly ends, when a signal
// stopped it, by that signal instead of exiting: that tells the shell it
// was stopped, which an exit code cannot (bash goes on with a loop after a
// program that exits, even with 130). A command that finished despite a
// late signal exits as usual.
int runParsed(const Command& command)
{
    if (!command.stopsCleanly)
        return command.run();
    installInterruptHandler();
    const int code = command.run();
    if (interrupted() && code == interruptExitCode())
        endByCaughtSignal();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    ignoreBrokenPipe();
    CLI::App app("Lists, prints, extracts, builds, creates, updates, dumps, verifies and compares\n"
                 "h4r archives.",
                 "qel-cli");
    app.formatter(std::make_shared<WrappingFormatter>());
    app.set_version_flag("--version", std::string("qel-cli ") + QEL_VERSION);
    app.require_subcommand(1);
    const std::vector<Command> commands = addCommands(app);
    // set last, so that the commands show their own details instead
    app.footer(helptext::Overview);

    std::string helpTopic;
    CLI::App* helpCommand = app.add_subcommand("help", "Print the help of qel-cli or of one command");
    helpCommand->add_option("COMMAND", helpTopic, "The command");

    const std::string mistake = findUsageMistake(app, argc, argv);
    if (!mistake.empty()) {
        reportError(mistake);
        return ExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return finishOutput(app.exit(error) == 0 ? ExitSuccess : ExitUsage);
        reportError(std::string(error.what()) + "; " + helpHint(app, argc, argv));
        return ExitUsage;
    }
    if (helpCommand->parsed())
        return finishOutput(runHelp(app, helpTopic));
    for (const Command& command : commands) {
        if (command.parser->parsed())
            return finishOutput(runParsed(command));
    }
    return ExitUsage;
}
