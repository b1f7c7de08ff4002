#include "cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace vexilo::solver {

namespace {

constexpr char MAGIC[] = "vexilo pattern database\n";

// FNV-1a, 64 bits.
std::uint64_t checksum(std::span<const std::uint8_t> bytes) noexcept {
    std::uint64_t hash = 0xcbf2'9ce4'8422'2325;
    for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x0000'0100'0000'01b3;
    return hash;
}

template <class Value>
void put(std::vector<std::uint8_t>& out, Value value) {
    const std::size_t end = out.size();
    out.resize(end + sizeof value);
    std::memcpy(out.data() + end, &value, sizeof value);
}

// What precedes the entries in a file for `pattern`.
std::vector<std::uint8_t> header(const Pattern& pattern, std::uint64_t entries) {
    std::vector<std::uint8_t> out(MAGIC, MAGIC + sizeof MAGIC - 1);
    put(out, CACHE_FORMAT);
    put(out, static_cast<std::uint32_t>(pattern.side));
    put(out, static_cast<std::uint32_t>(pattern.tiles.size()));
    for (const int tile : pattern.tiles) put(out, static_cast<std::uint8_t>(tile));
    put(out, entries);
    return out;
}

// Runs `step` (a read or a write) until every byte of `bytes` has gone through, since either may
// move only part of them.
template <class Byte, class Step>
bool whole(std::span<Byte> bytes, Step step) {
    while (!bytes.empty()) {
        const ssize_t moved = step(bytes.data(), bytes.size());
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(moved));
    }
    return true;
}

std::string failure(const std::string& what, const std::string& path) {
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

// Makes `folder` and the folders above it that are missing.
std::string make_folders(const std::string& folder) {
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return failure("make the folder", part);
        }
        if (end == std::string::npos) return "";
    }
}

bool others_may_write(const struct stat& status) noexcept {
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Why this user should not trust what a file or folder with `status` holds, or the empty text.
std::string distrust(const struct stat& status) {
    if (status.st_uid != ::geteuid()) return "is owned by another user";
    if (others_may_write(status)) return "can be written by other users";
    return "";
}

// Opens the folder `path` (which exists) if this user may trust it, reporting why not in
// `refused`. The folder is opened through the one that holds it, and the files in it later
// through the folder itself, so that no link swapped in meanwhile can lead elsewhere.
File trusted_folder(const std::string& path, std::string& refused) {
    const std::size_t slash = path.rfind('/');
    const std::string above = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const File holder(::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat entry;
    if (!holder || ::fstatat(holder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        refused = failure("open the folder", path);
        return File();
    }
    int follow = O_NOFOLLOW;
    if (S_ISLNK(entry.st_mode)) {
        struct stat held;
        if (entry.st_uid != ::geteuid()) {
            refused = "the folder " + path + " is a link owned by another user";
            return File();
        }
        // Whoever may rename entries in the holding folder could put a link of their own there.
        if (::fstat(holder.get(), &held) != 0 ||
            (others_may_write(held) && (held.st_mode & S_ISVTX) == 0)) {
            refused = "the folder " + path + " is a link in a folder that other users can change";
            return File();
        }
        follow = 0;
    }
    File folder(::openat(holder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow));
    struct stat status;
    if (!folder || ::fstat(folder.get(), &status) != 0) {
        refused = failure("open the folder", path);
        return File();
    }
    if (std::string why = distrust(status); !why.empty()) {
        refused = "the folder " + path + " " + why;
        return File();
    }
    return folder;
}

// The bytes of a file that keeps `database` for `pattern`.
std::vector<std::uint8_t> file_bytes(const Pattern& pattern, const Database& database) {
    std::vector<std::uint8_t> bytes = header(pattern, database.size());
    bytes.insert(bytes.end(), database.begin(), database.end());
    put(bytes, checksum(bytes));
    return bytes;
}

// The database of `pattern` in `file`, of `size` bytes, if it is whole and was made for
// `pattern` in this format.
std::optional<Database> read_database(const File& file, std::uint64_t size,
                                      const Pattern& pattern) {
    const std::uint64_t entries = database_size(pattern.tiles.size());
    const std::vector<std::uint8_t> expected = header(pattern, entries);
    if (size != expected.size() + entries + sizeof(std::uint64_t)) return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    const bool read = whole(std::span(bytes), [&](std::uint8_t* into, std::size_t size) {
        return ::read(file.get(), into, size);
    });
    if (!read) return std::nullopt;
    if (!std::equal(expected.begin(), expected.end(), bytes.begin())) return std::nullopt;
    const std::size_t sum_at = bytes.size() - sizeof(std::uint64_t);
    std::uint64_t sum;
    std::memcpy(&sum, bytes.data() + sum_at, sizeof sum);
    if (checksum(std::span(bytes.data(), sum_at)) != sum) return std::nullopt;
    return Database(bytes.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                    bytes.begin() + static_cast<std::ptrdiff_t>(sum_at));
}

}  // namespace

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        descriptor_ = other.release();
    }
    return *this;
}

File::~File() {
    close();
}

bool File::close() noexcept {
    return descriptor_ < 0 || ::close(release()) == 0;
}

int File::release() noexcept {
    return std::exchange(descriptor_, -1);
}

std::string cache_name(const Pattern& pattern) {
    const std::string side = std::to_string(pattern.side);
    std::string name = "pattern-" + side + "x" + side;
    for (const int tile : pattern.tiles) name.append("-").append(std::to_string(tile));
    return name.append(".v").append(std::to_string(CACHE_FORMAT));
}

CacheFolder::CacheFolder(const std::string& path) : path_(path), refused_(make_folders(path)) {
    if (refused_.empty()) folder_ = trusted_folder(path, refused_);
}

std::optional<Database> CacheFolder::read(const Pattern& pattern) const {
    if (!folder_) return std::nullopt;
    // Not blocking: a FIFO or a device at the file's name would wait for a writer for good.
    const File file(::openat(folder_.get(), cache_name(pattern).c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !distrust(status).empty()) {
        return std::nullopt;
    }
    return read_database(file, static_cast<std::uint64_t>(status.st_size), pattern);
}

std::string CacheFolder::write(const Pattern& pattern, const Database& database) const {
    if (!folder_) return refused_;
    const std::vector<std::uint8_t> bytes = file_bytes(pattern, database);
    const std::string name = cache_name(pattern);
    // Builders in other processes, or on other threads here, write names of their own.
    const std::string temporary =
        name + "." + std::to_string(::getpid()) + "-" + std::to_string(::gettid()) + ".tmp";
    const int into = folder_.get();
    File file(::openat(into, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file) return failure("write", path_ + "/" + temporary);
    const bool written = whole(std::span<const std::uint8_t>(bytes),
                               [&](const std::uint8_t* from, std::size_t size) {
                                   return ::write(file.get(), from, size);
                               });
    if (!written || ::fsync(file.get()) != 0 || !file.close() ||
        ::renameat(into, temporary.c_str(), into, name.c_str()) != 0) {
        std::string reason = failure("write", path_ + "/" + name);
        ::unlinkat(into, temporary.c_str(), 0);
        return reason;
    }
    return "";
}

}  // namespace vexilo::solver
