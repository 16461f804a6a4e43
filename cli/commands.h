// The commands of qel-cli. main.cpp parses the command line into these
// options; each run function does one command and returns its exit code.
#pragma once

#include <string>
#include <vector>

// The fields list --sort takes, in column order: the names of list's JSON
// fields.
extern const char* const SortFields[];
constexpr int SortFieldCount = 10;

// Which entries a command works on: the union of the entries of the named
// types, the pointer entries, the entries whose names match a glob and the
// entries named exactly; every entry when nothing is named.
struct EntrySelection {
    std::vector<std::string> types;
    bool pointers = false;
    std::vector<std::string> globs;
    std::vector<std::string> names;
};

struct ListOptions {
    std::string archive;
    bool json = false;
    EntrySelection selection;
    std::string sort; // a field name of the JSON output; empty: directory order
    bool reverse = false;
};

struct CatOptions {
    std::string archive;
    std::string entry;
};

struct ExtractOptions {
    std::string archive;
    std::string directory; // empty: the current folder
    EntrySelection selection;
    unsigned jobs = 0; // 0: one thread per core
    bool keepOldFiles = false;
    bool quiet = false;
};

struct BuildOptions {
    std::string list;
    unsigned jobs = 0; // 0: one thread per core
    bool follow = false;
    bool quiet = false;
};

struct DumpOptions {
    std::string archive;
    std::string directory; // empty: the archive's folder
    bool quiet = false;
};

struct VerifyOptions {
    std::string archive;
    bool json = false;
    bool quiet = false;
};

struct DiffOptions {
    std::string first;
    std::string second;
    bool json = false;
    bool quiet = false;
};

struct CreateOptions {
    std::string archive;
    std::vector<std::string> inputs;   // files and folders
    std::vector<std::string> pointers; // NAME=PATH
    unsigned jobs = 0; // 0: one thread per core
    std::vector<std::string> date;     // --date SECONDS: the value given last, none when not given
    bool follow = false;
    bool quiet = false;
};

struct UpdateOptions {
    std::string archive;
    std::vector<std::string> files;
    std::vector<std::string> date; // --date SECONDS: the value given last, none when not given
    bool dryRun = false;
    unsigned jobs = 0; // 0: one thread per core
    bool quiet = false;
};

struct RemoveOptions {
    std::string archive;
    EntrySelection selection; // the ENTRY names
    bool dryRun = false;
    bool quiet = false;
};

int runList(const ListOptions& options);
int runCat(const CatOptions& options);
int runExtract(const ExtractOptions& options);
int runBuild(const BuildOptions& options);
int runDump(const DumpOptions& options);
int runVerify(const VerifyOptions& options);
int runDiff(const DiffOptions& options);
int runCreate(const CreateOptions& options);
int runUpdate(const UpdateOptions& options);
int runRemove(const RemoveOptions& options);
