// The in-memory directory of one .h4r resource archive and the operations
// that read, extract, list, dump and write it; the class itself is declared
// in format/archivedirectory.h.
#pragma once

#include "format/archivedirectory.h"
