// The twenty data types an entry's name can start with, in the order of
// their numbers (0 is the type of a name that starts with none of them).
// Written out here, apart from the engine's own table, so that fixtures
// and seeds name types independently of the code under test.
#pragma once

inline const char* const TypeNames[20] = {
    "unknown", "actor_sequence", "adv_actor", "adv_object", "animation", "battlefield_preset_map",
    "bitmap_raw", "bink", "castle", "combat_actor", "combat_header_table_cache", "combat_object",
    "font", "game_maps", "layers", "sound", "strings", "table", "terrain", "transition",
};
