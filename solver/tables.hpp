#pragma once

// The pattern databases of a side, one for each group of a partition of its tiles: read from the
// cache folder, or built and kept there.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control.hpp"
#include "databases.hpp"

namespace vexilo::solver {

// The databases of disjoint groups of tiles that together hold every tile of the board.
struct Tables {
    int side = 0;
    std::vector<Pattern> patterns;
    std::vector<Database> databases;
};

// Where the building of a set of tables stands: the database of group `pattern` of `patterns`
// (from 1), after its breadth-first level `depth`, having reached `states` states.
struct LoadProgress {
    std::size_t pattern;
    std::size_t patterns;
    int depth;
    std::uint64_t states;
};

struct Loaded {
    Tables tables;
    // The databases of groups that were built rather than read from the cache.
    std::size_t built = 0;
    // Why a database that was built could not be kept in the cache; empty if every one was.
    std::string unsaved;
};

// The tables of `groups` (disjoint groups of tiles) for boards of side `side`. Each database is
// read from the cache folder `folder` or built on up to `threads` threads and kept there, under
// the folder's lock on its building, so that the processes sharing a folder build it once; with no
// folder (empty), or one this user may not trust (see CacheFolder), it is built and kept in
// memory only. A file that reads back whole but breaks what a database promises (see
// plausible()) is built again and replaced. A tile in no group gets a database of its own, built
// in memory. Throws Refused for groups that do not fit the board; returns nothing once `control`
// asks it to stop.
std::optional<Loaded> load_tables(int side, const std::vector<std::vector<int>>& groups,
                                  const std::string& folder, unsigned threads, Control& control,
                                  const std::function<void(const LoadProgress&)>& progress);

// The tables of `groups` as load_tables makes them, but only if the cache folder `folder` keeps
// every database of the groups in a file that reads back whole and keeps what a database
// promises: none of those is built. Changes nothing in the folder. Returns nothing when one is
// not so kept, or once `control` asks it to stop.
std::optional<Tables> read_tables(int side, const std::vector<std::vector<int>>& groups,
                                  const std::string& folder, Control& control);

// Whether the cache folder `folder` holds a file for each database of `groups` that looks whole,
// so that load_tables would most likely read rather than build them. Cheap: reads headers only.
bool tables_kept(int side, const std::vector<std::vector<int>>& groups, const std::string& folder);

}  // namespace vexilo::solver
