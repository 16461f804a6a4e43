// The walk through deflate data: its blocks' headers read in full, their
// code words decoded through tables and skipped with their extra bits.
#include "codec/deflatewalk.h"

#include "base/types.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qel {

namespace {

constexpr unsigned MaxCodeLength = 15;
constexpr unsigned MaxCodeLengthCodeLength = 7;
constexpr unsigned EndOfBlock = 256;
// The counts of length and distance codes a dynamic block may declare for
// zlib, and the counts the fixed codes assign.
constexpr unsigned MaxLengthCodes = 286;
constexpr unsigned MaxDistanceCodes = 30;
constexpr unsigned FixedLengthCodes = 288;
constexpr unsigned FixedDistanceCodes = 32;
constexpr unsigned CodeLengthCodes = 19;
// The order in which a dynamic block gives the code-length code's lengths.
constexpr unsigned char CodeLengthOrder[CodeLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// What a code word stands for.
enum class Kind : std::uint32_t {
    Invalid = 0, // no code word, or one zlib refuses: ends the walk
    Literal,
    Length,
    End,
    Distance,
    CodeLength,
    Subtable, // the code word goes on in a subtable
};

// A table entry: bits 0-7 the bits the code word and its extra bits take,
// bits 8-15 its Kind, bits 16-31 its symbol (of a subtable pointer: where
// the subtable starts). An entry of 0 is Invalid.
std::uint32_t makeEntry(unsigned bits, Kind kind, unsigned value)
{
    return bits | (static_cast<std::uint32_t>(kind) << 8) | (static_cast<std::uint32_t>(value) << 16);
}
unsigned bitsOf(std::uint32_t entry)
{
    return entry & 0xFF;
}
Kind kindOf(std::uint32_t entry)
{
    return static_cast<Kind>((entry >> 8) & 0xFF);
}
unsigned valueOf(std::uint32_t entry)
{
    return entry >> 16;
}

// What symbol stands for in a code, with the extra bits that follow its
// code word: makeEntry's kind and value with the extra bits as its bits.
using Meaning = std::uint32_t (*)(unsigned symbol);

std::uint32_t lengthCodeMeaning(unsigned symbol)
{
    if (symbol < EndOfBlock)
        return makeEntry(0, Kind::Literal, symbol);
    if (symbol == EndOfBlock)
        return makeEntry(0, Kind::End, symbol);
    if (symbol < 265 || symbol == 285)
        return makeEntry(0, Kind::Length, symbol);
    if (symbol < 285)
        return makeEntry((symbol - 261) / 4, Kind::Length, symbol);
    return makeEntry(0, Kind::Invalid, symbol); // 286 and 287: zlib refuses them
}

std::uint32_t distanceCodeMeaning(unsigned symbol)
{
    if (symbol >= MaxDistanceCodes)
        return makeEntry(0, Kind::Invalid, symbol); // 30 and 31: zlib refuses them
    return makeEntry(symbol < 4 ? 0 : (symbol - 2) / 2, Kind::Distance, symbol);
}

// The extra bits of the code-length code's repeats are read apart.
std::uint32_t codeLengthCodeMeaning(unsigned symbol)
{
    return makeEntry(0, Kind::CodeLength, symbol);
}

// True when lengths (count codes, each 0 to 15 bits) fill the code space
// exactly: neither more code words than fit, nor room for another.
bool isComplete(const unsigned char* lengths, unsigned count, unsigned counts[MaxCodeLength + 1])
{
    std::fill(counts, counts + MaxCodeLength + 1, 0u);
    for (unsigned s = 0; s < count; ++s)
        ++counts[lengths[s]];
    std::int64_t room = 1;
    for (unsigned length = 1; length <= MaxCodeLength; ++length) {
        room = 2 * room - static_cast<std::int64_t>(counts[length]);
        if (room < 0)
            return false;
    }
    return room == 0;
}

unsigned reversed(unsigned code, unsigned length)
{
    unsigned out = 0;
    for (unsigned i = 0; i < length; ++i, code >>= 1)
        out = (out << 1) | (code & 1);
    return out;
}

// A decoding table of a canonical code: the next rootBits bits of the
// stream index the root; a code word longer than that goes on in a
// subtable indexed by the bits up to the code's longest length.
class CodeTable {
public:
    CodeTable(unsigned rootBits, unsigned maxLength, unsigned symbols)
        : rootBits_(rootBits), subtableBits_(maxLength - rootBits),
          entries_((std::size_t(1) << rootBits) + (std::size_t(symbols) << (maxLength - rootBits)))
    {
    }

    // Builds the table of a complete code; false for any other.
    bool build(const unsigned char* lengths, unsigned count, Meaning meaning)
    {
        unsigned counts[MaxCodeLength + 1];
        if (!isComplete(lengths, count, counts))
            return false;
        unsigned next[MaxCodeLength + 1];
        unsigned code = 0;
        counts[0] = 0;
        for (unsigned length = 1; length <= MaxCodeLength; ++length) {
            code = (code + counts[length - 1]) << 1;
            next[length] = code;
        }
        const unsigned rootSize = 1u << rootBits_;
        std::fill(entries_.begin(), entries_.begin() + rootSize, 0u);
        unsigned used = rootSize;
        for (unsigned symbol = 0; symbol < count; ++symbol) {
            const unsigned length = lengths[symbol];
            if (length == 0)
                continue;
            const unsigned word = reversed(next[length]++, length);
            const std::uint32_t meant = meaning(symbol);
            const std::uint32_t entry = makeEntry(length + bitsOf(meant), kindOf(meant), valueOf(meant));
            if (length <= rootBits_) {
                for (unsigned i = word; i < rootSize; i += 1u << length)
                    entries_[i] = entry;
                continue;
            }
            std::uint32_t& pointer = entries_[word & (rootSize - 1)];
            if (kindOf(pointer) != Kind::Subtable) {
                pointer = makeEntry(0, Kind::Subtable, used);
                std::fill_n(entries_.begin() + used, 1u << subtableBits_, 0u);
                used += 1u << subtableBits_;
            }
            const unsigned start = valueOf(pointer);
            for (unsigned i = word >> rootBits_; i < (1u << subtableBits_); i += 1u << (length - rootBits_))
                entries_[start + i] = entry;
        }
        return true;
    }

    // The entry of the code word that starts the bits (at least the code's
    // longest length of them).
    std::uint32_t lookup(std::uint64_t bits) const
    {
        const std::uint32_t entry = entries_[bits & ((1u << rootBits_) - 1)];
        if (kindOf(entry) != Kind::Subtable)
            return entry;
        return entries_[valueOf(entry) + ((bits >> rootBits_) & ((1u << subtableBits_) - 1))];
    }

private:
    unsigned rootBits_;
    unsigned subtableBits_;
    std::vector<std::uint32_t> entries_;
};

// The 64-bit little-endian word at bytes, in one load.
std::uint64_t littleEndian64(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// The bits of a stretch of memory, least significant first, at least 56 in
// hand after each refill. Past the end come zero bits, which bitsRead()
// counts: data that need them are cut short.
class BitSource {
public:
    BitSource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    // False once the bits in hand reach a whole byte past the end.
    bool refill()
    {
        if (size_ - next_ >= 8) {
            // bits beyond the count in hand are the next bytes' own, so
            // loading them again later changes nothing
            bits_ |= littleEndian64(data_ + next_) << held_;
            next_ += (63 - held_) >> 3;
            held_ |= 56;
            return true;
        }
        while (held_ < 56) {
            if (next_ < size_)
                bits_ |= static_cast<std::uint64_t>(data_[next_++]) << held_;
            else
                ++zeroBytes_;
            held_ += 8;
        }
        return zeroBytes_ <= 8;
    }

    std::uint64_t peek() const { return bits_; }

    void drop(unsigned count)
    {
        bits_ >>= count;
        held_ -= count;
    }

    unsigned take(unsigned count)
    {
        const unsigned value = static_cast<unsigned>(bits_ & ((std::uint64_t(1) << count) - 1));
        drop(count);
        return value;
    }

    // The bits taken so far, zero bits past the end included.
    std::uint64_t bitsRead() const { return (static_cast<std::uint64_t>(next_) + zeroBytes_) * 8 - held_; }

    // The byte after the one the bits taken so far end in; false when that
    // lies past the end.
    bool nextByte(std::size_t& at) const
    {
        const std::uint64_t byte = (bitsRead() + 7) / 8;
        at = static_cast<std::size_t>(byte);
        return byte <= size_;
    }

    // Goes on at byte at, dropping the bits in hand.
    void restartAt(std::size_t at)
    {
        next_ = at;
        bits_ = 0;
        held_ = 0;
        zeroBytes_ = 0;
    }

    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t next_ = 0; // the next byte to load
    std::uint64_t bits_ = 0;
    unsigned held_ = 0;
    std::size_t zeroBytes_ = 0;
};

// A stored block: its length, the length's complement and its bytes from
// the next byte on.
bool skipStored(BitSource& in)
{
    std::size_t at = 0;
    if (!in.nextByte(at) || in.size() - at < 4)
        return false;
    const unsigned length = littleEndian16(in.data() + at);
    const unsigned complement = littleEndian16(in.data() + at + 2);
    at += 4;
    if ((length ^ complement) != 0xFFFF || in.size() - at < length)
        return false;
    in.restartAt(at + length);
    return true;
}

// The code words of one block up to its end-of-block code; false at a code
// word the tables do not hold or zlib refuses. The bits are walked in a
// copy of source, which the compiler keeps in registers.
bool skipCodes(BitSource& source, const CodeTable& lengths, const CodeTable& distances)
{
    BitSource in = source;
    bool ended = false;
    for (;;) {
        if (!in.refill())
            break;
        // 56 bits hold three literal codes, or a length code, its extra
        // bits, a distance code and its extra bits (48 at most)
        std::uint32_t entry = lengths.lookup(in.peek());
        if (kindOf(entry) == Kind::Literal) {
            in.drop(bitsOf(entry));
            entry = lengths.lookup(in.peek());
            if (kindOf(entry) == Kind::Literal) {
                in.drop(bitsOf(entry));
                entry = lengths.lookup(in.peek());
                if (kindOf(entry) == Kind::Literal) {
                    in.drop(bitsOf(entry));
                    continue;
                }
            }
            if (!in.refill())
                break;
        }
        in.drop(bitsOf(entry));
        if (kindOf(entry) != Kind::Length) {
            ended = kindOf(entry) == Kind::End;
            break;
        }
        entry = distances.lookup(in.peek());
        in.drop(bitsOf(entry));
        if (kindOf(entry) != Kind::Distance)
            break;
    }
    source = in;
    return ended;
}

} // namespace

struct DeflateWalker::Tables {
    Tables()
    {
        unsigned char lengths[FixedLengthCodes];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + FixedLengthCodes, 8);
        fixedLengths.build(lengths, FixedLengthCodes, lengthCodeMeaning);
        std::fill(lengths, lengths + FixedDistanceCodes, 5);
        fixedDistances.build(lengths, FixedDistanceCodes, distanceCodeMeaning);
    }

    // Reads a dynamic block's header into lengths and distances; false when
    // it declares more codes than zlib takes, or any of its three codes is
    // incomplete, or it has no end-of-block code.
    bool readDynamicCodes(BitSource& in);

    CodeTable fixedLengths{9, 9, FixedLengthCodes};
    CodeTable fixedDistances{5, 5, FixedDistanceCodes};
    CodeTable lengths{10, MaxCodeLength, MaxLengthCodes};
    CodeTable distances{8, MaxCodeLength, MaxDistanceCodes};
    CodeTable codeLengths{MaxCodeLengthCodeLength, MaxCodeLengthCodeLength, CodeLengthCodes};
    unsigned char codeLengthsRead[MaxLengthCodes + MaxDistanceCodes];
};

bool DeflateWalker::Tables::readDynamicCodes(BitSource& in)
{
    if (!in.refill())
        return false;
    const unsigned lengthCodes = in.take(5) + 257;
    const unsigned distanceCodes = in.take(5) + 1;
    const unsigned codeLengthCodes = in.take(4) + 4;
    if (lengthCodes > MaxLengthCodes || distanceCodes > MaxDistanceCodes)
        return false;
    unsigned char codeLengthLengths[CodeLengthCodes] = {};
    for (unsigned i = 0; i < codeLengthCodes; ++i) {
        if (!in.refill())
            return false;
        codeLengthLengths[CodeLengthOrder[i]] = static_cast<unsigned char>(in.take(3));
    }
    if (!codeLengths.build(codeLengthLengths, CodeLengthCodes, codeLengthCodeMeaning))
        return false;

    // a repeat may run on from the length codes into the distance codes
    unsigned char* read = codeLengthsRead;
    const unsigned total = lengthCodes + distanceCodes;
    for (unsigned i = 0; i < total;) {
        if (!in.refill())
            return false;
        const std::uint32_t entry = codeLengths.lookup(in.peek());
        if (kindOf(entry) != Kind::CodeLength)
            return false;
        in.drop(bitsOf(entry));
        const unsigned symbol = valueOf(entry);
        if (symbol < 16) {
            read[i++] = static_cast<unsigned char>(symbol);
            continue;
        }
        unsigned char value = 0;
        unsigned repeat = 0;
        if (symbol == 16) {
            if (i == 0)
                return false;
            value = read[i - 1];
            repeat = 3 + in.take(2);
        } else if (symbol == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (repeat > total - i)
            return false;
        std::fill_n(read + i, repeat, value);
        i += repeat;
    }
    return read[EndOfBlock] != 0 && lengths.build(read, lengthCodes, lengthCodeMeaning) &&
           distances.build(read + lengthCodes, distanceCodes, distanceCodeMeaning);
}

DeflateWalker::DeflateWalker() : tables_(new Tables) {}

DeflateWalker::~DeflateWalker() = default;

bool DeflateWalker::readsAlike(const unsigned char* data, std::size_t size)
{
    BitSource in(data, size);
    Tables& t = *tables_;
    bool final = false;
    while (!final) {
        if (!in.refill())
            return false;
        final = in.take(1) == 1;
        bool walked = false;
        switch (in.take(2)) {
        case 0:
            walked = skipStored(in);
            break;
        case 1:
            walked = skipCodes(in, t.fixedLengths, t.fixedDistances);
            break;
        case 2:
            walked = t.readDynamicCodes(in) && skipCodes(in, t.lengths, t.distances);
            break;
        default:
            break;
        }
        if (!walked)
            return false;
    }
    std::size_t end = 0;
    return in.nextByte(end) && end == size;
}

} // namespace qel
