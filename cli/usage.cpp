// The command line's conventions on top of CLI11.
#include "usage.h"

#include "console.h"

namespace {

// The option of command that arg (not "-" or "--") names: "--name" of
// "--name=x", "-j" of "-j4".
std::string optionNameOf(const std::string& arg)
{
    if (arg.compare(0, 2, "--") == 0)
        return arg.substr(0, arg.find('='));
    return arg.substr(0, 2);
}

// True when option, given as arg, takes its value from the next argument:
// it expects one and arg does not carry it ("--jobs=4", "-j4").
bool valueFollows(const CLI::Option& option, const std::string& arg)
{
    if (option.get_expected_min() < 1)
        return false;
    if (arg.compare(0, 2, "--") == 0)
        return arg.find('=') == std::string::npos;
    return arg.size() == 2;
}

// Where the command word stands in argv: past qel-cli's own options; argc
// when there is none.
int commandIndex(int argc, char** argv)
{
    int at = 1;
    while (at < argc && argv[at][0] == '-' && std::string(argv[at]) != "--")
        ++at;
    return at < argc && std::string(argv[at]) != "--" ? at : argc;
}

} // namespace

std::string findUsageMistake(const CLI::App& app, int argc, char** argv)
{
    for (int at = 1; at < argc && argv[at][0] == '-' && std::string(argv[at]) != "--"; ++at) {
        if (!app.get_option_no_throw(optionNameOf(argv[at])))
            return "unknown option '" + std::string(argv[at]) + "'; run 'qel-cli --help'";
    }
    const int at = commandIndex(argc, argv);
    if (at >= argc)
        return std::string();
    const CLI::App* command = nullptr;
    std::string commands;
    for (const CLI::App* candidate : app.get_subcommands({})) {
        commands += (commands.empty() ? "" : ", ") + candidate->get_name();
        if (candidate->get_name() == argv[at])
            command = candidate;
    }
    if (!command)
        return "'" + argumentText(argv[at]) + "' is not a command; the commands are " + commands;
    for (int i = at + 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        const CLI::Option* option = command->get_option_no_throw(optionNameOf(arg));
        if (!option)
            return command->get_name() + ": unknown option '" + argumentText(arg) + "'; run 'qel-cli help " +
                   command->get_name() + "'";
        // the value is the option's to judge, "-1" of "-j -1" included
        if (valueFollows(*option, arg))
            ++i;
    }
    return std::string();
}

std::string helpHint(const CLI::App& app, int argc, char** argv)
{
    const int at = commandIndex(argc, argv);
    if (at < argc && argv[at] != std::string("help")) {
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == argv[at])
                return "run 'qel-cli help " + command->get_name() + "'";
        }
    }
    return "run 'qel-cli --help'";
}

int runHelp(const CLI::App& app, const std::string& name)
{
    if (name.empty()) {
        // app.help() would show the help of the command parsed: help's own
        printOut("%s", app.get_formatter()->make_help(&app, "qel-cli", CLI::AppFormatMode::Normal).c_str());
        return ExitSuccess;
    }
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == name) {
            printOut("%s", command->help("qel-cli").c_str());
            return ExitSuccess;
        }
    }
    reportError("'" + argumentText(name) + "' is not a command; run 'qel-cli help'");
    return ExitUsage;
}
