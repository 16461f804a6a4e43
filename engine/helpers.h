// The engine's path editors and block-streaming file helpers, for front
// ends and tests: path editing in format/paths.h, whole-file copies, packs
// and unpacks in content/filestreams.h.
#pragma once

#include "content/filestreams.h"
#include "format/archivedirectory.h"
#include "format/paths.h"
