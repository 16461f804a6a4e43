// A shell pattern matched against a name byte by byte, for systems whose C
// library has no fnmatch.
#pragma once

// True when name matches pattern as fnmatch(pattern, name, 0) matches in
// the C locale: * any run of bytes, ? any one byte, [...] one byte of the
// set (ranges a-z, [!...] and [^...] the bytes outside it, a ']' first in
// the set taken literally), a backslash quoting the next byte (in a set
// too; a pattern ending in a lone backslash matches nothing). '/' and a
// leading '.' are bytes like any other. A '[' without its ']' is itself.
// Character classes ([:alpha:]) are not known: such a set is read byte by
// byte.
bool matchesShellPattern(const char* pattern, const char* name);
