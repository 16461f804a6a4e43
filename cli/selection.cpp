// Which entries the selection options name.
#include "selection.h"

#include <cstring>
#include <set>

#include <fnmatch.h>

using namespace qel;

namespace {

bool namesNothing(const EntrySelection& s)
{
    return s.types.empty() && !s.pointers && s.globs.empty() && s.names.empty();
}

} // namespace

// Types are compared by name, as the window's type selections compare the
// type column; globs are matched on the name's bytes, '*' also across '/'.
ui32 applySelection(ArchiveDirectory& d, const EntrySelection& s, std::vector<std::string>& unmatched)
{
    const bool everything = namesNothing(s);
    std::set<std::string> named(s.names.begin(), s.names.end());
    std::set<std::string> found;
    ui32 count = 0;
    for (ui32 i = 0; i < d.entryCount; ++i) {
        const char* name = d.names[i].data();
        bool take = everything || (s.pointers && isPointerEntry(d, i));
        for (const std::string& type : s.types)
            take = take || type == dataTypeName(d.types[i]);
        for (const std::string& glob : s.globs)
            take = take || fnmatch(glob.c_str(), name, 0) == 0;
        if (named.count(name) != 0) {
            take = true;
            found.insert(name);
        }
        d.selected[i] = take ? 1 : 0;
        count += take ? 1 : 0;
    }
    for (const std::string& name : s.names) {
        if (found.insert(name).second)
            unmatched.push_back(name);
    }
    return count;
}
