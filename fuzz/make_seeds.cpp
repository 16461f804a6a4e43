// Writes the fuzzers' starting inputs, made here in code:
//   make_seeds FOLDER
// creates FOLDER/seeds/{archive,list,unpack,whole}, valid and slightly
// broken inputs to start from, and FOLDER/regress/{archive,list,unpack,whole},
// one input for each fault found in the engine so far, which the harnesses
// must pass from now on. Archives feed the reader and the extraction
// harness, lists the build harness, the unpack inputs (a mode byte, then
// the bytes) the gzip unpacker harness, and the whole inputs the
// whole-member inflater's harness.
#include "ArchiveBuilder.h"
#include "Bytes.h"
#include "DeflateStreams.h"
#include "EntryTypes.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string outputFolder;
bool failed = false;

void save(const std::string& kind, const std::string& name, const Bytes& bytes)
{
    const std::string folder = outputFolder + "/" + kind;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !writeBytes(folder + "/" + name, bytes)) {
        std::fprintf(stderr, "make_seeds: cannot write %s/%s\n", folder.c_str(), name.c_str());
        failed = true;
    }
}

void save(const std::string& kind, const std::string& name, const std::string& text)
{
    save(kind, name, bytesOf(text));
}

FixtureEntry entry(const std::string& name, std::uint32_t compression, const std::string& path = std::string())
{
    FixtureEntry e;
    e.name = name;
    e.compression = compression;
    e.path = path;
    e.unpackedSize = 64;
    e.date = 1000000000;
    return e;
}

Bytes gzipped(const std::string& text)
{
    return gzipBytes(bytesOf(text));
}

// An archive whose entries get the given data behind the header, the
// directory at the end; an entry with empty data stays a pointer entry.
Bytes archive(const std::vector<FixtureEntry>& entries, const std::vector<Bytes>& data)
{
    return ArchiveBuilder::withData(entries, data);
}

// A gzip member with every optional header field and a header CRC, made by
// hand around raw deflate data.
Bytes gzipWithAllHeaderFields(const std::string& text)
{
    Bytes out = {0x1F, 0x8B, 8, 0x1F, 1, 2, 3, 4, 0, 3};
    ArchiveBuilder::putU16(out, 3);
    out.insert(out.end(), {'x', 'y', 'z'});
    for (const char c : std::string("name.txt"))
        out.push_back(static_cast<unsigned char>(c));
    out.push_back(0);
    for (const char c : std::string("a comment"))
        out.push_back(static_cast<unsigned char>(c));
    out.push_back(0);
    ArchiveBuilder::putU16(out, static_cast<std::uint16_t>(crc32(0, out.data(), static_cast<uInt>(out.size())) & 0xFFFF));

    const Bytes packed = deflateBytes(bytesOf(text), -15, 9);
    out.insert(out.end(), packed.begin(), packed.end());
    ArchiveBuilder::putU32(out, static_cast<std::uint32_t>(
                                    crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()))));
    ArchiveBuilder::putU32(out, static_cast<std::uint32_t>(text.size()));
    return out;
}

void archiveSeeds()
{
    const std::string text = "name=hero\r\ntext=a line of game text that packs well, well, well\r\n";
    const Bytes packed = gzipped(text);
    const Bytes stored = bytesOf("BIK movie bytes stored as they are");

    save("seeds/archive", "empty.h4r", ArchiveBuilder::directoryFirst({}));
    save("seeds/archive", "stored-packed-pointer.h4r",
         archive({entry("bink.intro.h4d", 1), entry("strings.hero.h4d", 3),
                  entry("sound.alias.h4d", 3, "sound.real.h4d")},
                 {stored, packed, {}}));

    // every data type once, alternating stored and packed
    std::vector<FixtureEntry> typed;
    std::vector<Bytes> typedData;
    for (std::size_t i = 0; i < 20; ++i) {
        typed.push_back(entry(std::string(TypeNames[i]) + ".x" + std::to_string(i) + ".h4d", i % 2 ? 3 : 1));
        typedData.push_back(i % 2 ? gzipped(TypeNames[i]) : bytesOf(TypeNames[i]));
    }
    save("seeds/archive", "every-type.h4r", archive(typed, typedData));

    // directory first, data behind it, and a regular-form record of size 0
    FixtureEntry first = entry("table.a.h4d", 1);
    FixtureEntry empty = entry("font.empty.h4d", 1);
    empty.offset = 5;
    Bytes directoryFirst = ArchiveBuilder::directoryFirst({first, empty});
    first.offset = static_cast<std::uint32_t>(directoryFirst.size());
    first.size = 4;
    directoryFirst = ArchiveBuilder::directoryFirst({first, empty});
    directoryFirst.insert(directoryFirst.end(), {'a', 'b', 'c', 'd'});
    save("seeds/archive", "directory-first.h4r", directoryFirst);

    save("seeds/archive", "packed-code-not-gzip.h4r", archive({entry("strings.plain.h4d", 3)}, {bytesOf(text)}));
    save("seeds/archive", "long-name.h4r", archive({entry("strings." + std::string(300, 'n') + ".h4d", 1)}, {stored}));
    save("seeds/archive", "same-output-twice.h4r",
         archive({entry("strings.twin.a", 3), entry("strings.twin.b", 1)}, {packed, stored}));
    save("seeds/archive", "two-members.h4r",
         archive({entry("table.two.h4d", 3)}, {[&] {
                     Bytes both = gzipped("first member ");
                     const Bytes second = gzipped("second member");
                     both.insert(both.end(), second.begin(), second.end());
                     return both;
                 }()}));

    Bytes truncated = archive({entry("strings.cut.h4d", 3), entry("sound.cut.h4d", 1)}, {packed, stored});
    truncated.resize(truncated.size() - 7);
    save("seeds/archive", "truncated-directory.h4r", truncated);
    Bytes foreign = archive({entry("strings.x.h4d", 1)}, {stored});
    foreign[3] = 0x06;
    save("seeds/archive", "wrong-magic.h4r", foreign);
}

void archiveReproducers()
{
    const Bytes packed = gzipped("entry data that a temporary file would lose");
    // the temporary file of the first entry was data.h4r itself: the archive
    // being read was truncated and deleted
    save("regress/archive", "temporary-is-the-archive.h4r",
         archive({entry("data.h4r.h4d", 3), entry("strings.after.h4d", 3), entry("table.after.h4d", 3)},
                 {packed, packed, packed}));
    // the temporary file was the bystander list file game.h4l
    save("regress/archive", "temporary-is-a-list-file.h4r", archive({entry("game.h4l.h4d", 3)}, {packed}));
    // the second entry's temporary file was the first entry's output
    save("regress/archive", "temporary-is-an-earlier-output.h4r",
         archive({entry("strings.a.h4d", 3), entry("strings.a.txt.h4d", 3)}, {packed, packed}));
    // names that do not survive a list line
    save("regress/archive", "name-with-bar.h4r", archive({entry("strings.a|b.h4d", 3)}, {packed}));
    save("regress/archive", "name-with-line-feed.h4r",
         archive({entry("strings.a.h4d", 3), entry("[End]\nstrings.b.h4d", 3), entry("strings.c.h4d", 3)},
                 {packed, packed, packed}));
    save("regress/archive", "pointer-with-bar-and-line-feed.h4r",
         archive({entry("sound.a|b.h4d", 3, "sound.real.h4d"), entry("sound.c.h4d", 3, "sound.\r\nreal.h4d")}, {{}, {}}));
    // an output name where a symlink to a file outside lies
    save("regress/archive", "output-over-symlink.h4r", archive({entry("strings.x", 1)}, {bytesOf("written through")}));
    // lists that extraction wrote and its own build refused: a pointer line
    // over 254 characters, a pointer name over 255 bytes once ".h4d" ends
    // it, and two entries listing one file
    save("regress/archive", "pointer-line-too-long.h4r",
         archive({entry("font.a.h4d", 3, std::string(250, 'p')), entry("strings.b.h4d", 3)}, {{}, packed}));
    save("regress/archive", "pointer-name-too-long-for-build.h4r",
         archive({entry(std::string(252, 'n'), 3, ""), entry("strings.b.h4d", 3)}, {{}, packed}));
    save("regress/archive", "one-file-listed-twice.h4r",
         archive({entry("strings.menu.h4d", 3), entry("strings.menu.bak", 3), entry("sound.s.h4d", 3)},
                 {packed, packed, packed}));
    // packed data that libdeflate inflated whole, with a right trailer,
    // and zlib refuses: extract wrote libdeflate's bytes as sound where cat
    // and the window wrote zlib's and called them damaged. The harness
    // reads archives of odd length whole, of even length streamed: the
    // same archive comes in both, the second with a byte more before the
    // directory.
    std::vector<FixtureEntry> verdictEntries;
    Bytes verdictData;
    for (const TwoVerdictStream& stream : twoVerdictStreams()) {
        const Bytes member = gzipAround(stream.deflate, stream.libdeflateContent);
        FixtureEntry e = entry("strings.v" + std::to_string(verdictEntries.size()) + ".h4d", 3);
        e.offset = static_cast<std::uint32_t>(8 + verdictData.size());
        e.size = static_cast<std::uint32_t>(member.size());
        e.unpackedSize = static_cast<std::uint32_t>(stream.libdeflateContent.size());
        verdictEntries.push_back(e);
        verdictData.insert(verdictData.end(), member.begin(), member.end());
    }
    for (const char* variant : {"a", "b"}) {
        save("regress/archive", std::string("packed-data-only-libdeflate-reads-") + variant + ".h4r",
             ArchiveBuilder::directoryAtEnd(verdictData, verdictEntries));
        verdictData.push_back(0);
    }
    // data beyond the end of the file
    save("regress/archive", "data-past-end.h4r", [&] {
        std::vector<FixtureEntry> entries = {entry("table.long.h4d", 1)};
        entries[0].offset = 8;
        entries[0].size = 5000;
        return ArchiveBuilder::directoryAtEnd(bytesOf("short"), entries);
    }());
}

const std::string ListHeader = "[H4R File List]\r\n";

void listSeeds()
{
    save("seeds/list", "data-and-pointer.h4l",
         ListHeader + "data.h4r\r\n5\r\nstrings.a.txt\r\nsound.b.mp3\r\nbink.c.bik\r\nsound.p.h4d|sound.q.h4d\r\n[End]");
    save("seeds/list", "line-feeds-only.h4l", "[H4R File List]\ndata.h4r\n2\nstrings.a.txt\nbink.c.bik\n[End]");
    save("seeds/list", "count-below-lines.h4l", ListHeader + "data.h4r\r\n1\r\nstrings.a.txt\r\nsound.b.mp3\r\n[End]");
    save("seeds/list", "no-end-marker.h4l", ListHeader + "data.h4r\r\n3\r\nstrings.a.txt\r\nbink.c.bik\r\n");
    save("seeds/list", "count-zero.h4l", ListHeader + "data.h4r\r\n0\r\n[End]");
    save("seeds/list", "end-first.h4l", ListHeader + "data.h4r\r\n2\r\n[End]");
    save("seeds/list", "archive-over-data-file.h4l", ListHeader + "strings.a.txt\r\n1\r\nsound.b.mp3\r\n[End]");
    save("seeds/list", "refused-names.h4l", ListHeader + "data.h4r\r\n2\r\n../strings.a.txt\r\nx.h4d\r\n[End]");
    save("seeds/list", "pointer-only.h4l", ListHeader + "other.h4r\r\n2\r\n|\r\nfont.a|b|c\r\n[End]");
}

void listReproducers()
{
    // the archive name was also a packed-file name: phase 1 packed over the
    // older archive, and the later missing file failed the build
    save("regress/list", "archive-is-a-packed-file.h4l",
         ListHeader + "strings.a.h4d\r\n2\r\nstrings.a.txt\r\nmissing.x.txt\r\n[End]");
    // a count far above the lines a list holds once asked for gigabytes
    save("regress/list", "huge-count.h4l", ListHeader + "data.h4r\r\n4294967295\r\n" + std::string(2 << 20, 'x'));
    // symlinks to outside files at a packed-file name and at the name the
    // archive was written under before it was put in place
    save("regress/list", "packed-file-over-symlink.h4l", ListHeader + "new.h4r\r\n1\r\nsound.b.mp3\r\n[End]");
    save("regress/list", "temporary-archive-over-symlink.h4l", ListHeader + "data.h4r\r\n1\r\nstrings.a.txt\r\n[End]");
    // a data file linked to a file outside the list's folder was packed
    save("regress/list", "data-file-linked-from-outside.h4l",
         ListHeader + "new.h4r\r\n2\r\nstrings.a.txt\r\nstrings.out.txt\r\n[End]");
    // a FIFO as a data file once blocked the build for ever
    save("regress/list", "fifo-data-file.h4l", ListHeader + "new.h4r\r\n2\r\nstrings.a.txt\r\nsound.f.mp3\r\n[End]");
    // a line failing once data packed in memory were written, with many
    // lines still unread: discarding that archive once read the count's
    // records from arrays that held only the lines read
    std::string failsEarly = ListHeader + "new.h4r\r\n300\r\nstrings.a.txt\r\nbink.c.bik\r\nmissing.x.txt\r\n";
    for (int i = 3; i < 300; ++i)
        failsEarly += "font.p" + std::to_string(i) + "|x\r\n";
    save("regress/list", "failure-below-the-count.h4l", failsEarly + "[End]");
}

// Unpack inputs: the mode byte of the harness, then the bytes.
Bytes unpackInput(unsigned char mode, const Bytes& bytes)
{
    Bytes out = {mode};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

void unpackSeeds()
{
    const std::string text = "a text long enough to be packed by deflate, packed by deflate, packed by deflate.";
    const Bytes member = gzipped(text);
    save("seeds/unpack", "one-member.bin", unpackInput(0, member));
    Bytes two = member;
    const Bytes second = gzipped("and a second member");
    two.insert(two.end(), second.begin(), second.end());
    save("seeds/unpack", "two-members.bin", unpackInput(0, two));
    Bytes trailing = member;
    for (const char c : std::string("\0\0not a member", 14))
        trailing.push_back(static_cast<unsigned char>(c));
    save("seeds/unpack", "trailing-garbage.bin", unpackInput(0, trailing));
    Bytes truncated = member;
    truncated.resize(truncated.size() / 2);
    save("seeds/unpack", "truncated.bin", unpackInput(0, truncated));
    Bytes damaged = member;
    damaged[damaged.size() / 2] ^= 0x55;
    save("seeds/unpack", "damaged.bin", unpackInput(0, damaged));
    Bytes badCrc = member;
    badCrc[badCrc.size() - 6] ^= 0x01;
    save("seeds/unpack", "bad-crc.bin", unpackInput(0, badCrc));
    Bytes damagedSecond = two;
    damagedSecond[member.size() + 3] = 0xFF;
    save("seeds/unpack", "damaged-second-header.bin", unpackInput(0, damagedSecond));
    save("seeds/unpack", "all-header-fields.bin", unpackInput(0, gzipWithAllHeaderFields(text)));
    save("seeds/unpack", "magic-only.bin", unpackInput(0, {0x1F, 0x8B}));
    save("seeds/unpack", "not-gzip.bin", unpackInput(0, bytesOf(text)));
    save("seeds/unpack", "empty-member.bin", unpackInput(0, gzipped("")));
    save("seeds/unpack", "pack-one.bin", unpackInput(1, bytesOf(text)));
    save("seeds/unpack", "pack-two.bin", unpackInput(2, bytesOf(text)));
    save("seeds/unpack", "pack-with-trailer.bin", unpackInput(3, bytesOf(text)));
    // the sink takes 100 bytes of the 400
    save("seeds/unpack", "small-sink.bin", unpackInput(0x80 | (1 << 2), gzipped(std::string(400, 'a'))));
}

void unpackReproducers()
{
    // the first look at the input copied zero bytes from a null buffer
    // pointer, which memcpy does not allow
    save("regress/unpack", "first-byte.bin", unpackInput(0, {'x'}));
}

// Inputs of the whole-member inflater: a mode byte, a byte that places the
// flip of mode 2, and the data.
Bytes wholeInput(unsigned char mode, unsigned char flipAt, const Bytes& bytes)
{
    Bytes out = {mode, flipAt};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Each kind of range the whole path must decline or get right: clean
// members, several members, trailing bytes, damage in every part, header
// fields both inflaters read (name, comment, extra field) and the two they
// read differently (a header CRC, reserved flags).
void wholeSeeds()
{
    const std::string text = "a text long enough to be packed by deflate, packed by deflate, packed by deflate.";
    const Bytes member = gzipped(text);
    save("seeds/whole", "one-member.bin", wholeInput(0, 0, member));
    save("seeds/whole", "empty-member.bin", wholeInput(0, 0, gzipped("")));
    Bytes two = member;
    const Bytes second = gzipped("and a second member");
    two.insert(two.end(), second.begin(), second.end());
    save("seeds/whole", "two-members.bin", wholeInput(0, 0, two));
    Bytes trailing = member;
    trailing.push_back(0);
    save("seeds/whole", "trailing-byte.bin", wholeInput(0, 0, trailing));
    Bytes truncated = member;
    truncated.resize(truncated.size() - 1);
    save("seeds/whole", "truncated.bin", wholeInput(0, 0, truncated));
    Bytes badLength = member;
    badLength[badLength.size() - 4] ^= 0x01;
    save("seeds/whole", "bad-length.bin", wholeInput(0, 0, badLength));
    Bytes bigLength = member;
    bigLength[bigLength.size() - 1] = 0xFF;
    save("seeds/whole", "huge-length.bin", wholeInput(0, 0, bigLength));
    save("seeds/whole", "all-header-fields.bin", wholeInput(0, 0, gzipWithAllHeaderFields(text)));
    Bytes headerCrc(member.begin(), member.begin() + 10);
    headerCrc[3] |= 0x02;
    headerCrc.push_back(0x12);
    headerCrc.push_back(0x34);
    headerCrc.insert(headerCrc.end(), member.begin() + 10, member.end());
    save("seeds/whole", "header-crc.bin", wholeInput(0, 0, headerCrc));
    Bytes reserved = member;
    reserved[3] |= 0x80;
    save("seeds/whole", "reserved-flag.bin", wholeInput(0, 0, reserved));
    save("seeds/whole", "not-gzip.bin", wholeInput(0, 0, bytesOf(text)));
    save("seeds/whole", "pack.bin", wholeInput(1, 0, bytesOf(text)));
    const Bytes member2 = gzipped(text + text);
    // mode 3 wraps raw deflate data itself: those of a member, cut out
    save("seeds/whole", "raw-deflate.bin",
         wholeInput(3, 0, Bytes(member2.begin() + 10, member2.end() - 8)));
    for (unsigned char at : {3, 12, 30, 200, 250})
        save("seeds/whole", "flip-" + std::to_string(at) + ".bin", wholeInput(2, at, bytesOf(text + text)));
    // an empty dynamic block that declares 287 length codes, which zlib
    // refuses
    Bytes tooManyCodes = {0xf5, 0xc0, 0x01, 0x00, 0x90, 0x20, 0x00, 0x00, 0xa0};
    tooManyCodes.insert(tooManyCodes.end(), 64, 0xff);
    for (unsigned char b : {0x7f, 0xab, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0x0a, 0x00})
        tooManyCodes.push_back(b);
    save("regress/whole", "too-many-length-codes.bin", wholeInput(3, 0, tooManyCodes));
}

// Deflate data that libdeflate inflates and zlib refuses, one for each
// construct the two read differently: the whole inflater took them, with
// the trailer of libdeflate's bytes, where zlib stops.
void wholeReproducers()
{
    int number = 0;
    for (const TwoVerdictStream& stream : twoVerdictStreams())
        save("regress/whole", "only-libdeflate-reads-" + std::to_string(number++) + ".bin",
             wholeInput(3, 0, stream.deflate));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    outputFolder = argv[1];
    archiveSeeds();
    archiveReproducers();
    listSeeds();
    listReproducers();
    unpackSeeds();
    unpackReproducers();
    wholeSeeds();
    wholeReproducers();
    return failed ? 1 : 0;
}
