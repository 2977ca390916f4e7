/*
 * Finds a chip by name in a fixed table. The wanted name, the aliases and the table's names all
 * pass through key, so they compare in one form, and an alias is replaced by its table name before
 * the search.
 */
#include "output/chips.h"

#include <cctype>

namespace zumarok {

namespace {

constexpr std::int64_t K = 1024;

const Chip CHIPS[] = {
    {"2716", 2 * K, 1},        {"2732", 4 * K, 1},       {"2764", 8 * K, 1},      {"28C64", 8 * K, 1},
    {"27128", 16 * K, 1},      {"27256", 32 * K, 1},     {"28C256", 32 * K, 1},   {"27512", 64 * K, 1},
    {"27C010", 128 * K, 1},    {"27C020", 256 * K, 1},   {"27C040", 512 * K, 1},  {"29F040", 512 * K, 1},
    {"27C080", 1024 * K, 1},   {"27C1024", 128 * K, 2},  {"27C2048", 256 * K, 2}, {"27C4096", 512 * K, 2},
    {"27C400", 512 * K, 2},    {"27C800", 1024 * K, 2},  {"27C160", 2048 * K, 2}, {"27C322", 4096 * K, 2},
};

// Other names of the same parts.
struct Alias {
    const char* name;
    const char* part;
};
const Alias ALIASES[] = {
    {"27C1001", "27C010"},
    {"27C2001", "27C020"},
    {"27C4001", "27C040"},
    {"27C801", "27C080"},
};

// A name as the table is matched: upper case, and a 27 part without the C
// after 27.
std::string key(const std::string& name) {
    std::string upper;
    for (const char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "27c256" becomes "27256", while "28C256" keeps its C.
    if (upper.size() > 2 && upper.compare(0, 3, "27C") == 0) upper.erase(2, 1);
    return upper;
}

}  // namespace

// The result points into the static table, so it stays valid and is not the caller's to free; an
// unknown name gives null, which callers must test for.
const Chip* find_chip(const std::string& name) {
    std::string wanted = key(name);
    for (const Alias& alias : ALIASES)
        if (wanted == key(alias.name)) wanted = key(alias.part);
    for (const Chip& chip : CHIPS)
        if (wanted == key(chip.name)) return &chip;
    return nullptr;
}

std::span<const Chip> all_chips() { return CHIPS; }

}  // namespace zumarok
