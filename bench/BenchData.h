// Shared by the engine benchmarks: a fixed-seed generator, text that packs
// like the game's text tables, random bytes that do not pack, and the best
// time of a few runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct Rng {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// Words drawn from a small vocabulary with line breaks and numbers.
inline std::vector<unsigned char> textLike(Rng& rng, std::size_t size)
{
    static const char* const words[] = {"the", "castle", "hero", "army", "gold", "of", "and",
                                        "creature", "spell", "level", "map", "town", "attack",
                                        "defense", "mana", "turn", "player", "resource", "in", "a"};
    std::vector<unsigned char> out;
    out.reserve(size + 32);
    while (out.size() < size) {
        const std::uint64_t r = rng.next();
        const char* word = words[r % 20];
        out.insert(out.end(), word, word + std::strlen(word));
        out.push_back((r >> 8) % 11 == 0 ? '\n' : ' ');
        if ((r >> 16) % 7 == 0) {
            const std::string number = std::to_string((r >> 24) % 10000);
            out.insert(out.end(), number.begin(), number.end());
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

inline std::vector<unsigned char> randomBytes(Rng& rng, std::size_t size)
{
    std::vector<unsigned char> out(size);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t r = rng.next();
        std::memcpy(out.data() + i, &r, size - i < 8 ? size - i : 8);
    }
    return out;
}

// The best wall time in seconds of runs calls of work, each after an untimed
// call of prepare when one is given; negative when a call failed.
inline double bestSeconds(int runs, const std::function<bool()>& work, const std::function<void()>& prepare = {})
{
    double best = -1;
    for (int run = 0; run < runs; ++run) {
        if (prepare)
            prepare();
        const auto start = std::chrono::steady_clock::now();
        if (!work())
            return -1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (best < 0 || seconds < best)
            best = seconds;
    }
    return best;
}
