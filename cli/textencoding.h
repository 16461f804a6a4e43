// Texts fit for a terminal or JSON: command-line arguments and paths as
// UTF-8, entry names (Latin-1) as UTF-8, control bytes shown as \xNN so
// that a file or entry name cannot drive the terminal.
#pragma once

#include <string>

// A command-line argument (a file or entry name) as UTF-8: as given when it
// is UTF-8, else read as Latin-1.
std::string argumentText(const std::string& argument);
// An argument as an entry's name is held: the Latin-1 bytes of a UTF-8
// argument whose every character is Latin-1, else the argument's bytes as
// given. So "caf\xC3\xA9" typed on a UTF-8 terminal names the entry that
// list shows as café.
std::string latin1Argument(const std::string& argument);
// argumentText in double quotes with control bytes as \xNN, to name an
// argument in a message.
std::string quotedArgument(const std::string& argument);
// A path from the command line or a folder listing, with control bytes as
// \xNN so that a file name cannot drive the terminal, spelt with the
// system's separator.
std::string shownPath(const std::string& path);
// argumentText as a JSON string literal.
std::string jsonArgument(const std::string& argument);

// A Latin-1 text (an entry's name or path) as UTF-8 for a terminal: control
// bytes, which a hostile archive could use to drive the terminal, are shown
// as \xNN.
std::string displayText(const char* latin1);
// A Latin-1 text as a JSON string literal in UTF-8, quotes included.
std::string jsonString(const char* latin1);
// displayText in double quotes, to name an entry in a message.
std::string quotedName(const char* latin1);
