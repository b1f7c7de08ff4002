#include "cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace vexilo::solver {

namespace {

constexpr char MAGIC[] = "vexilo pattern database\n";

// A checksum of the bytes it is given, in any pieces: FNV-1a over little-endian 64-bit words (the
// last one padded with zeros), each product's high half folded into its low one so that a change
// in any bit reaches every later one. A word at a time, hundreds of megabytes take milliseconds.
class Checksum {
public:
    void add(std::span<const std::uint8_t> bytes) noexcept {
        for (const std::uint8_t byte : bytes) {
            word_ |= std::uint64_t{byte} << (8 * filled_);
            if (++filled_ == 8) flush();
        }
    }
    // The same for a long run, word by word once the pending bytes are out of the way.
    void add_long(std::span<const std::uint8_t> bytes) noexcept {
        while (filled_ != 0 && !bytes.empty()) {
            add(bytes.first(1));
            bytes = bytes.subspan(1);
        }
        const std::size_t words = bytes.size() / 8;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + 8 * w, sizeof word);
            mix(word);
        }
        add(bytes.subspan(8 * words));
    }

    std::uint64_t value() const noexcept {
        Checksum last = *this;
        if (last.filled_ != 0) last.flush();
        return last.hash_;
    }

private:
    void mix(std::uint64_t word) noexcept {
        hash_ = (hash_ ^ word) * 0x0000'0100'0000'01b3;
        hash_ ^= hash_ >> 32;
    }
    void flush() noexcept {
        mix(word_);
        word_ = 0;
        filled_ = 0;
    }

    std::uint64_t hash_ = 0xcbf2'9ce4'8422'2325;
    std::uint64_t word_ = 0;
    unsigned filled_ = 0;
};

template <class Value>
void put(std::vector<std::uint8_t>& out, Value value) {
    const std::size_t end = out.size();
    out.resize(end + sizeof value);
    std::memcpy(out.data() + end, &value, sizeof value);
}

// What precedes the entries in a file for `pattern`.
std::vector<std::uint8_t> header(const Pattern& pattern) {
    std::vector<std::uint8_t> out(MAGIC, MAGIC + sizeof MAGIC - 1);
    put(out, CACHE_FORMAT);
    put(out, static_cast<std::uint32_t>(pattern.side));
    put(out, static_cast<std::uint32_t>(pattern.tiles.size()));
    for (const int tile : pattern.tiles) put(out, static_cast<std::uint8_t>(tile));
    put(out, database_size(pattern));
    return out;
}

// The bytes the entries of `pattern` take.
std::uint64_t entry_bytes(const Pattern& pattern) {
    return (database_size(pattern) + 1) / 2;
}

// Closes a file descriptor when it goes.
class File {
public:
    explicit File(int descriptor) noexcept : descriptor_(descriptor) {}
    File(File&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    int get() const noexcept { return descriptor_; }
    explicit operator bool() const noexcept { return descriptor_ >= 0; }
    // Closes now, reporting whether the data reached the file.
    bool close() noexcept { return ::close(std::exchange(descriptor_, -1)) == 0; }

private:
    int descriptor_;
};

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

bool read_all(const File& file, std::span<std::uint8_t> bytes) {
    return whole(bytes, [&](std::uint8_t* into, std::size_t size) {
        return ::read(file.get(), into, size);
    });
}

bool write_all(const File& file, std::span<const std::uint8_t> bytes) {
    return whole(bytes, [&](const std::uint8_t* from, std::size_t size) {
        return ::write(file.get(), from, size);
    });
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

// The file kept at `path` for reading, if it opens.
File open_kept(const std::string& path) {
    return File(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// A new file at `path` for writing, which must not exist yet.
File open_new(const std::string& path) {
    return File(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

// The kept file at `path` with its header read and found to be that of `pattern`, and of the
// size the header says; a closed file otherwise.
File open_matching(const std::string& path, const Pattern& pattern,
                   const std::vector<std::uint8_t>& expected) {
    File file = open_kept(path);
    struct stat status;
    if (!file || ::fstat(file.get(), &status) != 0) return File(-1);
    const std::uint64_t size = expected.size() + entry_bytes(pattern) + sizeof(std::uint64_t);
    if (static_cast<std::uint64_t>(status.st_size) != size) return File(-1);
    std::vector<std::uint8_t> bytes(expected.size());
    if (!read_all(file, bytes) || bytes != expected) return File(-1);
    return file;
}

}  // namespace

std::string cache_path(const std::string& folder, const Pattern& pattern) {
    const std::string side = std::to_string(pattern.side);
    std::string path = folder + "/pattern-" + side + "x" + side;
    for (const int tile : pattern.tiles) path.append("-").append(std::to_string(tile));
    return path.append(".v").append(std::to_string(CACHE_FORMAT));
}

bool looks_kept(const std::string& path, const Pattern& pattern) {
    return static_cast<bool>(open_matching(path, pattern, header(pattern)));
}

std::optional<Database> read_database(const std::string& path, const Pattern& pattern) {
    const std::vector<std::uint8_t> expected = header(pattern);
    const File file = open_matching(path, pattern, expected);
    if (!file) return std::nullopt;
    Database database(database_size(pattern));
    std::uint64_t sum;
    std::array<std::uint8_t, sizeof sum> sum_bytes;
    if (!read_all(file, database.bytes()) || !read_all(file, sum_bytes)) return std::nullopt;
    std::memcpy(&sum, sum_bytes.data(), sizeof sum);
    Checksum checksum;
    checksum.add(expected);
    checksum.add_long(database.bytes());
    if (checksum.value() != sum) return std::nullopt;
    return database;
}

std::string write_database(const std::string& path, const Pattern& pattern,
                           const Database& database) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (std::string made = make_folders(folder); !made.empty()) return made;
    const std::vector<std::uint8_t> head = header(pattern);
    Checksum checksum;
    checksum.add(head);
    checksum.add_long(database.bytes());
    std::vector<std::uint8_t> tail;
    put(tail, checksum.value());
    // Builders in other processes, or on other threads here, write names of their own.
    static std::atomic<unsigned> serial{0};
    const std::string temporary = path + "." + std::to_string(::getpid()) + "-" +
                                  std::to_string(serial.fetch_add(1)) + ".tmp";
    File file = open_new(temporary);
    if (!file) return failure("write", temporary);
    const bool written =
        write_all(file, head) && write_all(file, database.bytes()) && write_all(file, tail);
    if (!written || ::fsync(file.get()) != 0 || !file.close() ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        std::string reason = failure("write", path);
        ::unlink(temporary.c_str());
        return reason;
    }
    return "";
}

}  // namespace vexilo::solver
