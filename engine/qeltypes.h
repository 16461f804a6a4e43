// The engine's basic types; declared in base/types.h.
#pragma once

#include "base/types.h"
