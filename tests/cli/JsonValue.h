// A small strict JSON reader for checking qel-cli's --json output: objects,
// arrays, strings (escapes decoded to UTF-8), integers, true, false, null.
// Anything else, or text after the value, fails the parse.
#pragma once

#include <map>
#include <string>
#include <vector>

// Parses a JSON text into a tree of values by recursive descent. The reader keeps one position in
// the text; the first character that isn't white space picks the parser for a value, and arrays
// and objects call back into that choice for what they hold. Each step returns false on a
// mismatch, which ends the whole parse and can leave the result partly filled. The parsers rely on
// a freshly constructed value, since null, false and the digit sum build on its defaults.
struct JsonValue {
    enum class Kind { Null, Bool, Integer, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    long long integer = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;

    // A key that isn't there, or a value that isn't an object, gives a shared Null value, so
    // chained lookups such as v["a"]["b"] need no checks between them. A missing key and an
    // explicit null look the same here.
    const JsonValue& operator[](const std::string& key) const
    {
        static const JsonValue missing;
        const auto found = fields.find(key);
        return found == fields.end() ? missing : found->second;
    }
};

class JsonReader {
public:
    // True when text is exactly one JSON value (white space around it).
    static bool parse(const std::string& text, JsonValue& value)
    {
        JsonReader reader(text);
        // The value must be read first: skipSpace then moves past trailing white space, and any
        // position short of the end means extra text.
        return reader.value(value) && reader.skipSpace() == text.size();
    }

private:
    explicit JsonReader(const std::string& text) : text_(text) {}

    // Returns the new position, so callers can skip and test for the end of the text in one
    // expression.
    std::size_t skipSpace()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
        return at_;
    }

    bool literal(const char* word)
    {
        const std::string w(word);
        // compare stops at the end of the text, so a cut-off word such as "tru" is a mismatch and
        // at_ stays put.
        if (text_.compare(at_, w.size(), w) != 0)
            return false;
        at_ += w.size();
        return true;
    }

    bool value(JsonValue& v)
    {
        skipSpace();
        if (at_ >= text_.size())
            return false;
        const char c = text_[at_];
        if (c == '{')
            return object(v);
        if (c == '[')
            return array(v);
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            return string(v.text);
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return integer(v);
        if (literal("true")) {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
            return true;
        }
        if (literal("false")) {
            v.kind = JsonValue::Kind::Bool;
            return true;
        }
        return literal("null");
    }

    // Reads only an optional minus and digits. For "1.5" it succeeds with 1 and stops at the dot,
    // which the caller then rejects as neither a separator nor the end.
    bool integer(JsonValue& v)
    {
        v.kind = JsonValue::Kind::Integer;
        const bool negative = text_[at_] == '-';
        if (negative)
            ++at_;
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
            v.integer = v.integer * 10 + (text_[at_++] - '0');
        // Refuses a lone "-" and leading zeros: "0" passes, "07" does not.
        if (at_ == start || (text_[start] == '0' && at_ - start > 1))
            return false;
        if (negative)
            v.integer = -v.integer;
        return true;
    }

    // Three bytes are enough, as four hex digits reach at most 0xFFFF. For example, 0xE9 becomes
    // C3 A9 and 0x20AC becomes E2 82 AC.
    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    bool string(std::string& out)
    {
        ++at_; // opening quote
        while (at_ < text_.size()) {
            // Unsigned, so that UTF-8 bytes from 0x80 up aren't taken for control characters below
            // 0x20 where char is signed.
            const unsigned char c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char e = text_[at_++];
            switch (e) {
            case '"': case '\\': case '/': out.push_back(e); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'u': {
                if (at_ + 4 > text_.size())
                    return false;
                const unsigned code = static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16));
                at_ += 4;
                appendUtf8(out, code);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    bool array(JsonValue& v)
    {
        v.kind = JsonValue::Kind::Array;
        ++at_;
        // The empty array is handled here because the loop demands a value on each pass, which
        // also makes a trailing comma fail.
        if (skipSpace() < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            JsonValue item;
            if (!value(item))
                return false;
            v.items.push_back(std::move(item));
            if (skipSpace() >= text_.size())
                return false;
            if (text_[at_] == ']') {
                ++at_;
                return true;
            }
            if (text_[at_++] != ',')
                return false;
        }
    }

    bool object(JsonValue& v)
    {
        v.kind = JsonValue::Kind::Object;
        ++at_;
        if (skipSpace() < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            std::string key;
            if (skipSpace() >= text_.size() || text_[at_] != '"' || !string(key))
                return false;
            if (skipSpace() >= text_.size() || text_[at_++] != ':')
                return false;
            JsonValue item;
            // emplace doesn't replace an existing key, so a repeated key in one object fails the
            // parse.
            if (!value(item) || !v.fields.emplace(key, std::move(item)).second)
                return false;
            if (skipSpace() >= text_.size())
                return false;
            if (text_[at_] == '}') {
                ++at_;
                return true;
            }
            if (text_[at_++] != ',')
                return false;
        }
    }

    // A reference, not a copy: the text must outlive the reader, which parse ensures by keeping
    // the reader local.
    const std::string& text_;
    std::size_t at_ = 0;
};
