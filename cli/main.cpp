// qel-cli: the archive tool from the command line.
#include "commandline.h"
#include "console.h"
#include "helptexts.h"
#include "usage.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#ifndef QEL_VERSION
#define QEL_VERSION "unknown"
#endif

namespace {

// Runs command. The engine tells the memory its entries cannot have as a
// failure of its own; memory that runs out anywhere else ends the command
// as a failure too, unwound like any other, so an archive being written is
// discarded and the old one stays.
int runCommand(const Command& command)
{
    try {
        return command.run();
    } catch (const std::bad_alloc&) {
        reportError("not enough memory; the command stopped");
        return ExitFatal;
    }
}

// Runs the command parsed. One that stops cleanly ends, when a signal
// stopped it, by that signal instead of exiting: that tells the shell it
// was stopped, which an exit code cannot (bash goes on with a loop after a
// program that exits, even with 130). A command that finished despite a
// late signal exits as usual.
int runParsed(const Command& command)
{
    if (!command.stopsCleanly)
        return runCommand(command);
    installInterruptHandler();
    const int code = runCommand(command);
    if (interrupted() && code == interruptExitCode())
        endByCaughtSignal();
    return code;
}

// The arguments as UTF-8 (on Windows from the UTF-16 command line) behind
// argv[0], in a list of C strings that lives as long as arguments.
std::vector<char*> argumentList(char* program, std::vector<std::string>& arguments)
{
    std::vector<char*> list{program};
    for (std::string& argument : arguments)
        list.push_back(&argument[0]);
    list.push_back(nullptr);
    return list;
}

} // namespace

int main(int systemArgc, char** systemArgv)
{
    std::vector<std::string> arguments = programArguments(systemArgc, systemArgv);
    char programName[] = "qel-cli";
    std::vector<char*> argumentPointers = argumentList(systemArgc > 0 ? systemArgv[0] : programName, arguments);
    const int argc = static_cast<int>(argumentPointers.size()) - 1;
    char** argv = argumentPointers.data();

    prepareStandardStreams();
    ignoreBrokenPipe();
    CLI::App app("Lists, prints, extracts, builds, creates, updates, dumps, verifies and compares\n"
                 "h4r archives.",
                 "qel-cli");
    app.formatter(std::make_shared<WrappingFormatter>());
    app.set_version_flag("--version", std::string("qel-cli ") + QEL_VERSION);
    app.require_subcommand(1);
    // a path such as /data/a.h4r stays a path on Windows too
    app.allow_windows_style_options(false);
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
        if (error.get_exit_code() == 0) {
            // --help and --version, through the checked output
            std::ostringstream out;
            std::ostringstream errors;
            const int code = app.exit(error, out, errors);
            const std::string text = out.str();
            writeOut(text.data(), text.size());
            return finishOutput(code == 0 ? ExitSuccess : ExitUsage);
        }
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
