// The help texts of qel-cli's commands, shown under their options.
#pragma once

namespace helptext {

// What stops a command, and the progress bar, as the system qel-cli runs on
// has them: signals and a shell's numbers on POSIX, console events and
// exit codes as cmd and PowerShell show them on Windows.
#ifdef _WIN32
#define StopAndProgressText                                                                              \
    "Ctrl-C, Ctrl-Break or closing the console\n"                                                        \
    "window stops qel-cli after removing what the command left unfinished; it then\n"                   \
    "exits with 130 (%ERRORLEVEL% in cmd, $LASTEXITCODE in PowerShell). Long\n"                        \
    "commands show a progress bar in a console window."
// A quiet comparison's exit code alone tells, as with a tool of the system.
#define QuietComparisonTool "fc /b"
#else
// Continues the line "memory); 7 a wrong command line. " of Overview, so its first line is short:
// 33 columns there and 38 here make 71. The numbers are 128 plus the signal's, SIGINT 2 giving 130
// and SIGTERM 15 giving 143, as interruptExitCode counts them. It is a macro because only string
// literals, not constexpr pointers, can be joined to the text around them.
#define StopAndProgressText                                                                              \
    "Ctrl-C or SIGTERM ends qel-cli by that\n"                                                           \
    "signal (a shell reports 130 or 143) after removing what the command left\n"                        \
    "unfinished. Long commands show a progress bar when standard error is a\n"                          \
    "terminal."
// Stands inside a sentence of DiffDetails, which then reads "as with cmp -s."; the full stop comes
// from the literal after it. Both macros are undefined at the end of the header so that they do
// not reach the files including it.
#define QuietComparisonTool "cmp -s"
#endif

// main sets this as the program's footer. The raw literal is closed before StopAndProgressText and
// opened again behind it, and the compiler joins the pieces. The exit codes are plain digits, so a
// changed ExitProblems or ExitFatal has to be followed here by hand. On Windows the text holds %
// signs: print it with writeOut, as main does for --help, not as the format of printOut.
inline constexpr const char* Overview = R"(A modding round trip:
  qel-cli list data.h4r --type strings      see what the archive holds
  qel-cli extract data.h4r -o work          files and work/data.h4l
  (change the files in work/)
  qel-cli build work/data.h4l               writes work/data.h4r
  qel-cli verify work/data.h4r              check it before sharing
  qel-cli diff data.h4r work/data.h4r       see what the mod changes

Without a list file:
  qel-cli cat data.h4r strings.intro.h4d    print one entry's content
  qel-cli update data.h4r strings.intro.txt replace or add entries in place
  qel-cli remove data.h4r font.big.h4d      take entries out in place
  qel-cli create mod.h4r work               an archive from a folder's files

Exit codes: 0 success (diff: no difference); 1 a non-fatal problem (some
entries not extracted, verify found problems, diff found differences); 2 a
fatal error (an archive or list cannot be read, the build failed, not enough
memory); 7 a wrong command line. )" StopAndProgressText R"(

Run 'qel-cli help COMMAND' or 'qel-cli COMMAND --help' for a command's
options.)";

// The columns, the JSON fields and SortFields in cli/listCommand.cpp share one order, so a new
// column goes to the same place in each. An entry with a gap of 0 or -4 bytes has an empty Debug
// size in the table but 0 or -4 in JSON, where printJson writes the number as it is. The raw
// literal keeps \xNN as written; an ordinary one would take it for an escape.
inline constexpr const char* ListDetails = R"(Without ENTRY, --name, --type or --pointers every entry is listed;
otherwise the entries that any of them names. An ENTRY that names no
entry, and a selection that finds none at all, are told on standard error
(exit code 1; the empty list is still printed). --sort orders by a field,
as the window orders its columns: numbers and dates by value, texts byte
by byte, entries without a debug size last; equal values keep directory
order.

Columns: Offset, Nr (entry number from 0), Path, Name, Type, Size (bytes in
the archive), Unpacked size, Date (local time), Compression (No stored, Yes
gzip, else the code), Debug size (bytes between the entry's data and the next
entry's data in offset order; empty when below 1). Names and paths are shown
as Latin-1 in UTF-8, control bytes as \xNN.

JSON fields: offset, number, path, name, type, size, unpacked_size, date
(seconds since 1970), compression (1 stored, 3 gzip), debug_size (also when
below 1); names and paths converted from Latin-1 to UTF-8.
)";

// Exit code 1 does not mean that nothing was written: an unknown name or a pointer entry gives no
// bytes, while damaged data or a wrong unpacked size still do. A script has to look at the exit
// code, not at whether the output is empty.
inline constexpr const char* CatDetails = R"(Writes the entry's content to standard output, byte for byte as 'extract'
writes its file: stored data as they are, packed data unpacked. ENTRY is
the name as 'list' shows it; of entries of the same name, the first.
Exit code 1 when no entry has that name, when it is a pointer entry (it
has no data), or when its packed data are damaged as zlib reads them
(what can be unpacked is written) or unpack to more or fewer bytes than
the entry's unpacked size (all of them are written).
)";

// Two entries of one type called a.h4d and a.bin both lose what follows the last '.' and get the
// same extension, so they give one file and the earlier entry writes it. Deciding by directory
// order, not by which thread is done first, keeps the result the same for every -j. The refusals
// serve the promise that the list builds back: a refused entry gets no line, while a file kept by
// -k has one, since it is there to be read.
inline constexpr const char* ExtractDetails = R"(Without ENTRY, --name, --type or --pointers every entry is extracted;
otherwise the entries that any of them names. Without -o, DIR is the
current folder, which is named on standard error (unless -q). Each entry
becomes DIR/<name up to its last '.'><its type's extension>, packed entries
unpacked, with the entry's date as its modification time; existing files
are replaced. DIR/<archive name>.h4l lists the extracted files in directory
order; the list always builds back into an archive of every entry it
names. Where two entries give the same file, the earlier one in directory
order writes it and the later one is not extracted, whatever -j is; so too
where the folder finds the earlier entry's file under the later one's name
(names that differ only in case, on vfat, exFAT or SMB). An entry whose
list line a build would refuse is not extracted either, nor one whose name
or pointer path is over 255 bytes (cut when the archive was read).

On Windows an entry whose file Windows cannot hold is not extracted: a
device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, in any
case and whatever follows the first '.'), a name holding < > : " | ? *,
and a name that differs only in case from the file of an earlier entry,
which writes it. 'verify' warns about such names on every system.

With -k an existing file or symlink is never replaced: it stays as it is,
keeps its line in the list and is named on standard error; an existing
list file stays too, and no new list is written.

Prints "N / M files were extracted". Exit code 1 when some selected entry
was not extracted (each is named on standard error with the reason), when
-k kept a file or the list, when nothing is selected or the archive holds
no entry, and when packed data are damaged as zlib reads them or unpack
to more or fewer bytes than the entry's unpacked size (each is named; its
file holds what could be unpacked). When interrupted, the files written
stay and the list file is left as it was.
)";

inline constexpr const char* BuildDetails = R"(The list's line 2 names the new archive; it is written into the list's
folder. Every data file is packed with gzip (level 6), bink and game_maps
files stored as they are. The new archive replaces an existing one of that
name only once it is complete: after a failure or Ctrl-C the old archive is
as it was and the temporary files of the build are removed. Files are
packed on -j threads into memory and unnamed files, never into .h4d files:
where the file system has unnamed files, not even a killed run leaves a
file behind. A replaced archive is named on standard error with its old
size. The count on line 3 bounds the entries: when lines follow those it
takes, before [End], the archive is built without them, they are counted on
standard error, and the exit code is 1; a count that reads as 0 (no digits,
0, 0x10) over entry lines refuses the list, nothing is written and the exit
code is 2. A data file that is a symlink leading out of the list's folder
fails the build unless --follow. On Windows line 2 and every data line must
name a file Windows can hold (no device name such as CON or NUL, none of
< > : " | ? *, no '.' or ' ' at the end); a line that does not fails the
build.
)";

// The extra values are what this log adds to list, whose columns and JSON fields do not hold them.
inline constexpr const char* DumpDetails = R"(Writes <archive name>.log with one block per directory record (name, path,
type, offset, size, unpacked size, date, extra values).
)";

// Foretells what extract would do, so a change to the names or list lines extract refuses belongs
// in both texts. Three warnings and no problem give exit code 0, one problem gives 1. The three
// kinds that fill other_entry are those in which two entries meet. Scripts may match the kind
// names, so they are spelt here as the JSON has them.
inline constexpr const char* VerifyDetails = R"(Checks that the directory fits in the file, every entry's data lie inside
the file and overlap neither the header, the directory nor other entries'
data, every entry passes the rules on names and list lines extract applies
in any folder and no two entries give the same file, stored entries have
their unpacked size, and packed entries inflate completely (as zlib reads
them) with right CRC-32 and length trailers to the unpacked size the
directory gives. An entry extract would not write is a problem like damage,
and so is a name or path over 255 bytes (cut when the archive was read),
which update and remove cannot copy. Prints one line per problem with the
entry's number and name, then a summary; exit code 1 when there are
problems. With -q it prints nothing: the exit code tells.

On every system it also warns about the entries extract refuses on
Windows only: a file name that is a device name there (CON, PRN, AUX,
NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, whatever follows the first '.'),
one holding < > : " | ? *, and one that differs only in case from an
earlier entry's file name. Each is a line with "warning:"; the summary
counts them. Warnings leave the exit code as it
is: an archive with warnings and no problems exits 0.

JSON: {"archive", "entries", "checked_bytes", "problems": [{"kind",
"entry", "name", "other_entry", "expected", "actual", "message"}],
"warnings": [{"kind", "entry", "name", "other_entry", "message"}]}; entry
and name are null for a damaged directory, other_entry is null but for
data_overlap, shared_file and windows_case_collision. Problem kinds:
directory_damaged, name_refused, name_cut, path_cut, shared_file,
data_outside_file, data_overlap, data_in_header, data_in_directory,
stored_size_mismatch, not_gzip, gzip_damaged, unpacked_size_mismatch,
read_error. Warning kinds: windows_device_name,
windows_forbidden_character, windows_case_collision. (An extracted file's
name ends in its type's extension, so never in '.' or ' '.)
)";

// Pairing in directory order settles duplicates: if A holds x.h4d three times and B twice, the
// first two pair up and the third is only in A. Two names of 300 bytes that agree in their first
// 255 pair up as well, but nothing read tells whether the rest agrees, so the pair cannot be
// called unchanged.
inline constexpr const char* DiffDetails = R"(Prints the entries only in A, only in B, and changed: same name (and so
the same data type), but different unpacked bytes or pointer path, or a
pointer entry on one side and data on the other. Entries are compared by
content, not by offset or packing; entries of the same name pair up in
directory order. A name or path over 255 bytes is cut when read and
compared on its first 255 bytes: it is named, and its pair is never counted
unchanged. Exit code 1 when the archives differ; with -q nothing is
printed and the exit code tells, as with )" QuietComparisonTool R"(.

JSON: {"a", "b", "only_in_a": [{"entry", "name", "name_cut",
"path_cut"}], "only_in_b": [...], "changed": [{"name", "entry_a",
"entry_b", "changes", "path_a", "path_b"}], "unchanged"}; changes holds
some of "kind", "content", "unreadable_in_a", "unreadable_in_b", "path",
"name_cut_in_a", "path_cut_in_a", "name_cut_in_b", "path_cut_in_b".
)";

// The two limits on a file name catch different cases, because .h4d replaces the extension. With
// 251 bytes before the last '.' and .x behind them a name has 253 bytes, within 254, yet its entry
// name would have 255; 250 + 4 gives just 254. With neither --date nor SOURCE_DATE_EPOCH set, a
// file merely touched changes the archive, while -j does not.
inline constexpr const char* CreateDetails = R"(Each FILE becomes one entry, named, typed and packed as 'build' does from a
list line naming it: its name up to the last '.' followed by .h4d, packed
with gzip (bink and game_maps stored as they are). A FOLDER stands for the
regular files directly in it, in byte order of their names; its subfolders,
its .h4d files and the symlinks in it that lead out of it (unless --follow)
are named on standard error and skipped; .h4l files and OUT itself are
passed over. Two files that give the same entry name are an error.
Pointer entries follow the files, named as the list line NAME|PATH names
them. OUT replaces an existing file only once it is complete. Files are
packed on -j threads into memory and unnamed files: where the file system
has unnamed files, not even a killed run leaves a file behind. The archive
is the same for every -j.

Wildcards: on Windows, whose shells pass * and ? on, a FILE with them in
its last part stands for the names in that folder that match it (case
ignored, a leading '.' matched only by a '.'), in name order; a FILE that
matches nothing is taken as it is given.

Names: a file name, NAME and PATH in UTF-8 are converted to Latin-1, the
archive's encoding; bytes that are no UTF-8 are taken as Latin-1 as they
are. A name 'extract' could not write back and 'build' again is refused,
with nothing written: one holding a character Latin-1 lacks, a control byte
or '|' (or '\' in a file name), a file name over 254 bytes in Latin-1 or
over 250 before its last '.', and a NAME|PATH over 254 characters, also
with .h4d in place of both extensions. On Windows also a file name, or
OUT's name, that Windows could not give an extracted file: a device name
such as CON or NUL (whatever follows its first '.'), one holding < > : "
? *, or one ending in '.' or ' '. NAME and PATH of a pointer name no file
and are not held to these.

Dates: each entry gets its file's modification time (pointer entries 0);
--date, or else SOURCE_DATE_EPOCH, gives every entry that one date. The
archive is the one 'build' makes of a list naming the same files and
pointers, but for the dates ('build' writes 0) and for UTF-8 names, which
'build' takes byte for byte as the list holds them.
)";

// Treats duplicates differently from remove: if the archive holds a name twice, a FILE replaces
// the first and the second stays, where remove takes out both. The passage on the last look before
// the rename stands in RemoveDetails too, so a change to that step belongs in both texts.
inline constexpr const char* UpdateDetails = R"(Each FILE replaces the first entry of the name 'create' would give it
(keeping its place) or is added after the last entry, packed as 'build'
packs it. Names are read and refused as 'create' reads and refuses them
(UTF-8 converted to Latin-1). The entry is dated with the file's
modification time, or with --date, or else SOURCE_DATE_EPOCH. Every other
entry keeps its stored bytes and its directory record (date, extra value,
compression code) as they are, copied, not re-packed. Files are packed as
by create, on -j threads, the same archive for every -j. The archive is
written fresh and replaces the old one only when complete: after a failure
or Ctrl-C (even during the final sync) the old archive is as it was. Right
before that rename the archive is looked at once more: when another
program changed it or put a file at its name, the new archive is
discarded, what is there is kept, and the exit code is 2. A change in the
instant between that look and the rename cannot be seen. An ARCHIVE that
is a symlink stays one: the file it leads to is replaced.
An archive with an entry whose name or path is over 255 bytes (cut when
read, so no copy would be the same) is refused, naming the entries, with
exit code 2 and nothing written. On Windows, FILE takes * and ? as with
'create'.
)";

// One wrong ENTRY stops the whole command: with a name the archive holds and one it lacks, neither
// is removed. Unlike for update, a cut name or path matters only in entries that stay, since those
// have to be copied. That makes remove the way to get rid of such entries, after which update no
// longer refuses the archive for them.
inline constexpr const char* RemoveDetails = R"(ENTRY is an exact entry name, as 'list' shows it; every entry of that name
is removed. An ENTRY the archive does not hold is an error and nothing is
written. Every other entry keeps its stored bytes and its directory record
as they are. Removing every entry leaves a valid archive of 0 entries, and
says so on standard error. The archive is written fresh and replaces the
old one only when complete: after a failure or Ctrl-C (even during the
final sync) the old archive is as it was. Right before that rename the
archive is looked at once more: when another program changed it or put a
file at its name, the new archive is discarded, what is there is kept, and
the exit code is 2. A change in the instant between that look and the
rename cannot be seen. An ARCHIVE that is a symlink stays one: the file it
leads to is replaced.
When an entry to keep has a name or path over 255 bytes (cut when read, so
no copy would be the same), the archive is refused, naming the entries,
with exit code 2 and nothing written; removing such entries works.
)";

// Begins with a line break, unlike the details above; they end in one, so behind any of them this
// list is set off by an empty line. The names are typed by hand, while list prints what
// dataTypeName returns, so a new type needs a word here as well.
inline constexpr const char* TypeList = R"(
Data types for --type: unknown, actor_sequence, adv_actor, adv_object,
animation, battlefield_preset_map, bitmap_raw, bink, castle, combat_actor,
combat_header_table_cache, combat_object, font, game_maps, layers, sound,
strings, table, terrain, transition.)";

} // namespace helptext

#undef StopAndProgressText
#undef QuietComparisonTool
