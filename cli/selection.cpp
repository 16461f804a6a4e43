// Which entries the selection options name.
#include "selection.h"

#include "console.h"

#include <map>
#include <set>

using namespace qel;

namespace {

// Turns the selection options into one flag per entry. NameLookup indexes the exact-name arguments
// once; applySelection then walks the directory, joins types, pointers, globs and names with "or",
// and collects the names that matched nothing. findNamedEntry uses the same lookup, so a single
// name follows the same rules. The test here finds names with control bytes, which are shown
// escaped and so need a second way to be matched.
bool holdsControlByte(const char* text)
{
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c < 0x20 || (*c >= 0x7F && *c < 0xA0))
            return true;
    }
    return false;
}

// The exact names of a selection, looked up as entry names are held.
class NameLookup {
public:
    explicit NameLookup(const std::vector<std::string>& arguments)
    {
        for (const std::string& argument : arguments) {
            // Several arguments can give the same key, at the least when one is repeated, so a key
            // holds a list and all of its arguments count as found.
            byName_[latin1Argument(argument)].push_back(argument);
            byShownName_[argument].push_back(argument);
        }
    }

    // The arguments that name the entry called name: its Latin-1 bytes, or
    // the text list shows for it, control bytes as \xNN.
    void argumentsFor(const char* name, std::vector<const std::string*>& found) const
    {
        found.clear();
        add(byName_, name, found);
        // A name holding byte 0x0A is shown with the four characters \x0A, and an argument typed
        // that way is found only here. An argument matching in both tables is listed twice, which
        // callers tolerate.
        if (holdsControlByte(name))
            add(byShownName_, displayText(name), found);
    }

    // The constructor fills both tables from the same arguments, so one being empty means both
    // are.
    bool empty() const { return byName_.empty(); }

private:
    using Table = std::map<std::string, std::vector<std::string>>;
    static void add(const Table& table, const std::string& key, std::vector<const std::string*>& found)
    {
        const auto match = table.find(key);
        if (match == table.end())
            return;
        // The pointers lead into the table's own strings and are valid only while the lookup
        // lives.
        for (const std::string& argument : match->second)
            found.push_back(&argument);
    }

    Table byName_;
    Table byShownName_;
};

} // namespace

bool namesEntries(const EntrySelection& s)
{
    return !s.types.empty() || s.pointers || !s.globs.empty() || !s.names.empty();
}

bool findNamedEntry(const ArchiveDirectory& directory, const std::string& argument, ui32& index)
{
    const NameLookup lookup({argument});
    std::vector<const std::string*> found;
    for (ui32 i = 0; i < directory.entryCount; ++i) {
        lookup.argumentsFor(directory.names[i].data(), found);
        if (!found.empty()) {
            index = i;
            return true;
        }
    }
    return false;
}

// Types are compared by name, as the window's type selections compare the
// type column; globs are matched on the name's Latin-1 bytes, '*' also
// across '/'.
ui32 applySelection(ArchiveDirectory& d, const EntrySelection& s, std::vector<std::string>& unmatched)
{
    const bool everything = !namesEntries(s);
    const NameLookup named(s.names);
    std::vector<std::string> globs;
    for (const std::string& glob : s.globs)
        globs.push_back(latin1Argument(glob));
    std::set<std::string> found;
    std::vector<const std::string*> arguments;
    ui32 count = 0;
    for (ui32 i = 0; i < d.entryCount; ++i) {
        const char* name = d.names[i].data();
        bool take = everything || (s.pointers && isPointerEntry(d, i));
        for (const std::string& type : s.types)
            take = take || type == dataTypeName(d.types[i]);
        for (const std::string& glob : globs)
            take = take || globMatches(glob, name);
        if (!named.empty()) {
            named.argumentsFor(name, arguments);
            take = take || !arguments.empty();
            // Done even when a type or glob already took the entry; otherwise its name would be
            // reported as unmatched.
            for (const std::string* argument : arguments)
                found.insert(*argument);
        }
        // Written for every entry, so flags from an earlier selection do not survive.
        d.selected[i] = take ? 1 : 0;
        count += take ? 1 : 0;
    }
    for (const std::string& name : s.names) {
        // Insertion fails for a name that matched and for one already reported, so a name given
        // twice is added to unmatched once.
        if (found.insert(name).second)
            unmatched.push_back(name);
    }
    return count;
}

void reportNothingSelected(const ArchiveDirectory& directory, const std::string& archivePath, const char* what)
{
    const char* cause = directory.entryCount == 0 ? "the archive holds no entry" : "no entry is selected";
    reportError(archivePath, std::string(cause) + ": nothing to " + what);
}
