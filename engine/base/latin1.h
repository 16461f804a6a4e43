// Latin-1, the encoding of an archive's names and paths: turning a name
// handed in by a user, UTF-8 or not, into the Latin-1 an archive holds.
#pragma once

#include "base/utf8.h"

#include <string>

namespace qel {

// How latin1FromUtf8 read a text.
enum class Latin1Reading {
    Converted, // UTF-8 whose every character Latin-1 has: latin1 holds its Latin-1 bytes
    AsGiven,   // not UTF-8: taken as Latin-1 already (the codec's rule), latin1 holds its bytes unchanged
    Unfit,     // UTF-8 holding a character beyond U+00FF, which Latin-1 lacks: unfit holds the first
};
// text as an archive name: "caf\xC3\xA9" (café in UTF-8) gives
// "caf\xE9"; "caf\xE9", which is no UTF-8, stays as it is. latin1 is
// filled for Converted and AsGiven, unfit for Unfit.
Latin1Reading latin1FromUtf8(const std::string& text, std::string& latin1, unsigned& unfit);

} // namespace qel
