// The command line's conventions on top of CLI11: help within 80 columns,
// mistakes named plainly, and the help command.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

// Help lines fit 80 columns: option and command descriptions wrap under
// themselves.
class WrappingFormatter : public CLI::Formatter {
public:
    std::string make_option_desc(const CLI::Option* option) const override
    {
        return wrap(CLI::Formatter::make_option_desc(option));
    }
    std::string make_subcommand(const CLI::App* command) const override
    {
        std::stringstream out;
        CLI::detail::format_help(out, command->get_display_name(true), wrap(command->get_description()),
                                 column_width_);
        return out.str();
    }

private:
    std::string wrap(const std::string& text) const
    {
        const std::size_t width = 79 - column_width_;
        std::string out;
        std::size_t lineLength = 0;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            if (lineLength > 0 && lineLength + 1 + word.size() > width) {
                out += '\n';
                lineLength = 0;
            } else if (lineLength > 0) {
                out += ' ';
                ++lineLength;
            }
            out += word;
            lineLength += word.size();
        }
        return out;
    }
};

// The mistakes that CLI11 names poorly or not at all: a command that does
// not exist, and an option the command does not have (which CLI11 tells
// only after a missing required option). Empty when there is none.
std::string findUsageMistake(const CLI::App& app, int argc, char** argv);

// Where to read more after a mistake on this command line: the help of the
// command it names, else the program's.
std::string helpHint(const CLI::App& app, int argc, char** argv);

// qel-cli help [COMMAND]: the help of the program or of one command.
int runHelp(const CLI::App& app, const std::string& name);
