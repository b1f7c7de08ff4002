#include "tables.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <utility>

#include "board.hpp"
#include "cache.hpp"
#include "control.hpp"

namespace vexilo::solver {

namespace {

// Placements drawn from a database read from a file to check what it promises: a few
// milliseconds for the largest.
constexpr std::size_t SAMPLES = 1 << 11;

// The patterns of `groups`, then one of its own for every tile left out of them.
std::vector<Pattern> partition(int side, const std::vector<std::vector<int>>& groups) {
    if (side < 2 || side > MAX_PATTERN_SIDE) {
        throw Refused("pattern databases are for boards of side 2 to " +
                      std::to_string(MAX_PATTERN_SIDE));
    }
    const int cells = side * side;
    std::vector<bool> taken(cells);
    std::vector<Pattern> patterns;
    for (const std::vector<int>& tiles : groups) {
        if (tiles.empty() || tiles.size() > most_tiles(side)) {
            throw Refused("a group of a " + std::to_string(side) + "x" + std::to_string(side) +
                          " board holds 1 to " + std::to_string(most_tiles(side)) + " tiles");
        }
        for (const int tile : tiles) {
            if (tile < 1 || tile >= cells || taken[tile]) {
                throw Refused("groups hold tiles 1 ... " + std::to_string(cells - 1) +
                              ", each in one group at most");
            }
            taken[tile] = true;
        }
        patterns.push_back({side, tiles});
    }
    for (int tile = 1; tile < cells; ++tile) {
        if (!taken[tile]) patterns.push_back({side, {tile}});
    }
    return patterns;
}

// The database of `pattern` kept in `cache`, if its file reads back whole and keeps what a
// database promises (see plausible()).
std::optional<Database> kept_database(const CacheFolder& cache, const Pattern& pattern) {
    // Drawn afresh each time, so that no file can be made to pass by knowing the draw.
    const std::uint64_t seed = std::random_device()();
    std::optional<Database> cached = cache.read(pattern);
    if (cached && plausible(pattern, *cached, SAMPLES, seed)) return cached;
    return std::nullopt;
}

}  // namespace

std::optional<Loaded> load_tables(int side, const std::vector<std::vector<int>>& groups,
                                  const std::string& folder, unsigned threads, Control& control,
                                  const std::function<void(const LoadProgress&)>& progress) {
    Loaded loaded;
    loaded.tables.side = side;
    loaded.tables.patterns = partition(side, groups);
    std::optional<CacheFolder> cache;
    if (!folder.empty()) cache.emplace(folder, CacheFolder::Use::keeping);
    for (std::size_t p = 0; p < loaded.tables.patterns.size(); ++p) {
        const Pattern& pattern = loaded.tables.patterns[p];
        // The databases of single tiles take no time to build and are not worth a file.
        const bool grouped = p < groups.size();
        const bool kept = grouped && cache;
        // Held from before the build until the database is in the folder.
        std::optional<BuildLock> building;
        if (kept) {
            std::optional<Database> cached = kept_database(*cache, pattern);
            if (!cached) {
                building.emplace(cache->lock_building(pattern, control));
                if (control.stopped()) return std::nullopt;
                // Another process may have built it meanwhile.
                if (*building) cached = kept_database(*cache, pattern);
            }
            if (cached) {
                loaded.tables.databases.push_back(std::move(*cached));
                continue;
            }
        }
        std::optional<Database> built =
            build(pattern, threads, control, [&](const BuildProgress& step) {
                if (grouped) progress({p + 1, groups.size(), step.depth, step.states});
            });
        if (!built) return std::nullopt;
        loaded.built += grouped;
        if (kept) {
            std::string reason = cache->write(pattern, *built);
            if (loaded.unsaved.empty()) loaded.unsaved = std::move(reason);
        }
        loaded.tables.databases.push_back(std::move(*built));
    }
    return loaded;
}

std::optional<Tables> read_tables(int side, const std::vector<std::vector<int>>& groups,
                                  const std::string& folder, Control& control) {
    Tables tables{side, partition(side, groups), {}};
    const CacheFolder cache(folder, CacheFolder::Use::reading);
    for (std::size_t p = 0; p < tables.patterns.size(); ++p) {
        const Pattern& pattern = tables.patterns[p];
        std::optional<Database> database =
            p < groups.size() ? kept_database(cache, pattern)
                              : build(pattern, 1, control, [](const BuildProgress&) {});
        if (!database) return std::nullopt;
        tables.databases.push_back(std::move(*database));
    }
    return tables;
}

bool tables_kept(int side, const std::vector<std::vector<int>>& groups, const std::string& folder) {
    const std::vector<Pattern> patterns = partition(side, groups);
    const CacheFolder cache(folder, CacheFolder::Use::reading);
    return std::all_of(patterns.begin(),
                       patterns.begin() + static_cast<std::ptrdiff_t>(groups.size()),
                       [&](const Pattern& pattern) { return cache.looks_kept(pattern); });
}

}  // namespace vexilo::solver
