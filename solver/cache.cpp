#include "cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <string_view>
#include <thread>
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

// The file `name` in `folder` for reading, with its status, if it is a regular file this user
// may trust.
File open_trusted(const File& folder, const std::string& name, struct stat& status) {
    // Not blocking: a FIFO or a device at the file's name would wait for a writer for good.
    File file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !distrust(status).empty()) {
        return File();
    }
    return file;
}

// Whether `file`, of `status`, has the header `expected` of `pattern`, which it is read past, and
// the size that the header says.
bool matching(const File& file, const struct stat& status, const Pattern& pattern,
              const std::vector<std::uint8_t>& expected) {
    const std::uint64_t size = expected.size() + entry_bytes(pattern) + sizeof(std::uint64_t);
    if (static_cast<std::uint64_t>(status.st_size) != size) return false;
    std::vector<std::uint8_t> bytes(expected.size());
    return read_all(file, bytes) && bytes == expected;
}

// Temporary files are named for the file they become, with this ending. A writer holds a lock on
// its temporary file for as long as it writes it, and the lock goes with the process however it
// ends: a temporary file that nobody holds a lock on is what a writer that is gone left behind.
constexpr std::string_view TEMPORARY_END = ".tmp";
// Names tried before giving up: each is drawn at random, so a second is all but never needed.
constexpr int NAMES_TRIED = 8;
// The ending of the file whose lock a builder holds; how often one that waits tries it again.
constexpr std::string_view LOCK_END = ".lock";
constexpr std::chrono::milliseconds LOCK_WAIT{20};

std::string temporary_name(const std::string& name) {
    std::random_device random;
    const std::uint64_t draw = std::uint64_t{random()} << 32 | random();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(draw));
    return name + "." + hex + std::string(TEMPORARY_END);
}

// Removes the temporary files in `folder` whose writers are gone, and the files of build locks
// whose builders are.
void remove_stale(const File& folder) {
    const int listed = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed), ::closedir);
    if (!listing) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with("pattern-") ||
            !(name.ends_with(TEMPORARY_END) || name.ends_with(LOCK_END))) {
            continue;
        }
        const File file(
            ::openat(folder.get(), entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        if (file && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(folder.get(), entry->d_name, 0);
        }
    }
}

// An unnamed file in `folder`, locked, that vanishes with its last descriptor unless it is
// linked; none where the file system has no such files.
File unnamed_file(const File& folder) {
    File file(::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (file) ::flock(file.get(), LOCK_EX);
    return file;
}

// Gives the unnamed `file` a temporary name of `name` in `folder`, returned; the empty text if
// it cannot be linked.
std::string linked(const File& file, const File& folder, const std::string& name) {
    // Linking a descriptor takes a capability most users lack; its entry under /proc does not.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    for (int tried = 0; tried < NAMES_TRIED; ++tried) {
        std::string temporary = temporary_name(name);
        if (::linkat(file.get(), "", folder.get(), temporary.c_str(), AT_EMPTY_PATH) == 0 ||
            ::linkat(AT_FDCWD, self.c_str(), folder.get(), temporary.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
            return temporary;
        }
        if (errno != EEXIST) break;
    }
    return "";
}

bool same_file(const File& folder, const std::string& name, const File& file) {
    struct stat named;
    struct stat opened;
    return ::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(file.get(), &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

// A new file in `folder` under a temporary name of `name`, set in `temporary`, and locked.
File named_file(const File& folder, const std::string& name, std::string& temporary) {
    for (int tried = 0; tried < NAMES_TRIED; ++tried) {
        temporary = temporary_name(name);
        File file(::openat(folder.get(), temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file) {
            if (errno == EEXIST) continue;
            return file;
        }
        // Made before it was locked, it may have been taken for a stale one meanwhile: it is used
        // only if it is locked and still in the folder under its name.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
        if (same_file(folder, temporary, file)) return file;
    }
    errno = EEXIST;
    return File();
}

// The build locks that threads of this process hold, by their file's device and inode. A child
// that fork() makes has the locks of its parent's descriptors but not the threads that hold them,
// which may be waiting for the child: it never waits for those.
class HeldLocks {
public:
    using Id = std::pair<std::uint64_t, std::uint64_t>;

    static HeldLocks& of_process() {
        static HeldLocks held;
        return held;
    }

    void hold(Id id) {
        const std::lock_guard guard(lock_);
        parents_.erase(id);
        ours_.insert(id);
    }

    void let_go(Id id) {
        const std::lock_guard guard(lock_);
        ours_.erase(id);
    }

    // Whether the lock of `id` was held, before fork(), by a thread this process does not have.
    bool a_parents(Id id) {
        const std::lock_guard guard(lock_);
        return parents_.contains(id);
    }

private:
    HeldLocks() {
        ::pthread_atfork([] { of_process().lock_.lock(); }, [] { of_process().lock_.unlock(); },
                         [] {
                             HeldLocks& held = of_process();
                             held.parents_.merge(held.ours_);
                             held.lock_.unlock();
                         });
    }

    std::mutex lock_;
    std::set<Id> ours_;
    std::set<Id> parents_;
};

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

void File::close() noexcept {
    if (descriptor_ >= 0) ::close(release());
}

int File::release() noexcept {
    return std::exchange(descriptor_, -1);
}

BuildLock::BuildLock(File file, int folder, std::string name)
    : file_(std::move(file)), folder_(folder), name_(std::move(name)) {
    struct stat status;
    if (::fstat(file_.get(), &status) == 0) {
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }
    HeldLocks::of_process().hold({device_, inode_});
}

BuildLock::~BuildLock() {
    if (!file_) return;
    ::unlinkat(folder_, name_.c_str(), 0);
    HeldLocks::of_process().let_go({device_, inode_});
}

std::string cache_name(const Pattern& pattern) {
    const std::string side = std::to_string(pattern.side);
    std::string name = "pattern-" + side + "x" + side;
    for (const int tile : pattern.tiles) name.append("-").append(std::to_string(tile));
    return name.append(".v").append(std::to_string(CACHE_FORMAT));
}

CacheFolder::CacheFolder(const std::string& path, Use use)
    : path_(path), refused_(use == Use::keeping ? make_folders(path) : "") {
    if (refused_.empty()) folder_ = trusted_folder(path, refused_);
    if (folder_ && use == Use::keeping) remove_stale(folder_);
}

bool CacheFolder::looks_kept(const Pattern& pattern) const {
    struct stat status;
    if (!folder_) return false;
    const File file = open_trusted(folder_, cache_name(pattern), status);
    return file && matching(file, status, pattern, header(pattern));
}

std::optional<Database> CacheFolder::read(const Pattern& pattern) const {
    struct stat status;
    if (!folder_) return std::nullopt;
    const File file = open_trusted(folder_, cache_name(pattern), status);
    const std::vector<std::uint8_t> expected = header(pattern);
    if (!file || !matching(file, status, pattern, expected)) return std::nullopt;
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

std::string CacheFolder::write(const Pattern& pattern, const Database& database) const {
    if (!folder_) return refused_;
    const std::vector<std::uint8_t> head = header(pattern);
    Checksum checksum;
    checksum.add(head);
    checksum.add_long(database.bytes());
    std::vector<std::uint8_t> tail;
    put(tail, checksum.value());
    const std::string name = cache_name(pattern);
    const auto written = [&](const File& file) {
        return write_all(file, head) && write_all(file, database.bytes()) &&
               write_all(file, tail) && ::fsync(file.get()) == 0;
    };
    // A killed writer leaves nothing of an unnamed file; one that is named once whole lives as
    // long as a rename takes.
    std::string temporary;
    File file = unnamed_file(folder_);
    if (file) {
        if (!written(file)) return failure("write", path_ + "/" + name);
        temporary = linked(file, folder_, name);
    }
    if (temporary.empty()) {
        file = named_file(folder_, name, temporary);
        if (!file || !written(file)) {
            std::string reason = failure("write", path_ + "/" + name);
            if (file) ::unlinkat(folder_.get(), temporary.c_str(), 0);
            return reason;
        }
    }
    // Renamed while its lock is held, so that nobody takes it for a stale one.
    if (::renameat(folder_.get(), temporary.c_str(), folder_.get(), name.c_str()) != 0) {
        std::string reason = failure("write", path_ + "/" + name);
        ::unlinkat(folder_.get(), temporary.c_str(), 0);
        return reason;
    }
    return "";
}

BuildLock CacheFolder::lock_building(const Pattern& pattern, Control& control) const {
    if (!folder_) return BuildLock();
    const std::string name = cache_name(pattern) + std::string(LOCK_END);
    for (;;) {
        // Not blocking, as open_trusted.
        File lock(::openat(folder_.get(), name.c_str(),
                           O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600));
        struct stat held;
        if (!lock || ::fstat(lock.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            !distrust(held).empty()) {
            return BuildLock();
        }
        // Built without the lock: the parent's thread that holds it may wait for this child.
        if (HeldLocks::of_process().a_parents({held.st_dev, held.st_ino})) return BuildLock();
        while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || control.stopped()) return BuildLock();
            std::this_thread::sleep_for(LOCK_WAIT);
            control.poll();
        }
        // The holder before took the name away as it let go; a file of that name now is the
        // next one's.
        if (same_file(folder_, name, lock)) return BuildLock(std::move(lock), folder_.get(), name);
    }
}

}  // namespace vexilo::solver
