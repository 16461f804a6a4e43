#include "ArchiveDirectory.h"
