#include "cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

// Closes a file descriptor when it goes.
class File {
public:
    explicit File(int descriptor) noexcept : descriptor_(descriptor) {}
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

}  // namespace

std::string cache_path(const std::string& folder, const Pattern& pattern) {
    const std::string side = std::to_string(pattern.side);
    std::string path = folder + "/pattern-" + side + "x" + side;
    for (const int tile : pattern.tiles) path.append("-").append(std::to_string(tile));
    return path.append(".v").append(std::to_string(CACHE_FORMAT));
}

std::optional<Database> read_database(const std::string& path, const Pattern& pattern) {
    const File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (!file || ::fstat(file.get(), &status) != 0) return std::nullopt;
    const std::uint64_t entries = database_size(pattern.tiles.size());
    const std::vector<std::uint8_t> expected = header(pattern, entries);
    const std::uint64_t size = expected.size() + entries + sizeof(std::uint64_t);
    if (static_cast<std::uint64_t>(status.st_size) != size) return std::nullopt;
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

std::string write_database(const std::string& path, const Pattern& pattern,
                           const Database& database) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (std::string made = make_folders(folder); !made.empty()) return made;
    std::vector<std::uint8_t> bytes = header(pattern, database.size());
    bytes.insert(bytes.end(), database.begin(), database.end());
    put(bytes, checksum(bytes));
    // Builders in other processes, or on other threads here, write names of their own.
    static std::atomic<unsigned> serial{0};
    const std::string temporary = path + "." + std::to_string(::getpid()) + "-" +
                                  std::to_string(serial.fetch_add(1)) + ".tmp";
    File file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file) return failure("write", temporary);
    const bool written = whole(std::span<const std::uint8_t>(bytes),
                               [&](const std::uint8_t* from, std::size_t size) {
                                   return ::write(file.get(), from, size);
                               });
    if (!written || ::fsync(file.get()) != 0 || !file.close() ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        std::string reason = failure("write", path);
        ::unlink(temporary.c_str());
        return reason;
    }
    return "";
}

}  // namespace vexilo::solver
