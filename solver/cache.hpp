#pragma once

// Pattern databases kept on disk between processes. A file holds one database with what it was
// built for and a checksum; anything that does not match is never trusted.

#include <cstdint>
#include <optional>
#include <string>

#include "databases.hpp"

namespace vexilo::solver {

// The layout of the files; a file of any other version is built again.
inline constexpr std::uint32_t CACHE_FORMAT = 2;

// The file in `folder` that keeps the database of `pattern`.
std::string cache_path(const std::string& folder, const Pattern& pattern);

// Whether `path` holds a file of the right size and header for `pattern`, read no further: what
// read_database would most likely accept.
bool looks_kept(const std::string& path, const Pattern& pattern);

// The database kept at `path`, if the file is whole and was made for `pattern` in this format.
std::optional<Database> read_database(const std::string& path, const Pattern& pattern);

// Keeps `database` at `path`, making its folders as needed: written under a name of its own,
// then renamed into place, so that a reader sees either no file or a whole one. Returns why it
// could not, or the empty text.
std::string write_database(const std::string& path, const Pattern& pattern,
                           const Database& database);

}  // namespace vexilo::solver
