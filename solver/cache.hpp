#pragma once

// Pattern databases kept on disk between processes. A file holds one database with what it was
// built for and a checksum; anything that does not match is never trusted. Neither is a folder or
// a file that another user could have written.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "control.hpp"
#include "databases.hpp"

namespace vexilo::solver {

// The layout of the files; a file of any other version is built again.
inline constexpr std::uint32_t CACHE_FORMAT = 2;

// A file descriptor, closed when it goes.
class File {
public:
    explicit File(int descriptor = -1) noexcept : descriptor_(descriptor) {}
    File(File&& other) noexcept : descriptor_(other.release()) {}
    File& operator=(File&& other) noexcept;
    ~File();

    int get() const noexcept { return descriptor_; }
    explicit operator bool() const noexcept { return descriptor_ >= 0; }
    void close() noexcept;

private:
    int release() noexcept;

    int descriptor_;
};

// A lock held on a file of the cache folder (flock, which processes and threads alike respect),
// its name taken away before it is let go: a waiter that gets the lock of a file that has lost its
// name tries the name again, so that no file is left behind.
class BuildLock {
public:
    BuildLock() = default;
    // Holds `file`, locked, named `name` in `folder`.
    BuildLock(File file, int folder, std::string name);
    BuildLock(BuildLock&&) noexcept = default;
    BuildLock& operator=(BuildLock&&) = delete;
    ~BuildLock();

    explicit operator bool() const noexcept { return static_cast<bool>(file_); }

private:
    File file_;
    int folder_ = -1;
    std::string name_;
    // The file's device and inode, by which the process knows the locks its threads hold.
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

// The folder that keeps the databases, opened once for all its files. It is used only if it is
// a folder that this user owns and nobody else can write to, reached through no link or through
// one that this user owns in a folder that nobody else can change; and of its files, only
// regular ones that pass the same test. Others are built again and replaced.
class CacheFolder {
public:
    // What opening the folder is for: reading alone, which changes nothing, or keeping databases
    // too, which makes the folder and the folders above it if they are missing, and removes what
    // writers that are gone left behind.
    enum class Use { reading, keeping };

    CacheFolder(const std::string& path, Use use);

    // Why the folder is not used, or the empty text if it is.
    const std::string& refused() const noexcept { return refused_; }

    // Whether the folder keeps a file of the right size and header for `pattern`, read no
    // further: what read() would most likely accept.
    bool looks_kept(const Pattern& pattern) const;

    // The database of `pattern` kept in the folder, if its file is whole and was made for
    // `pattern` in this format.
    std::optional<Database> read(const Pattern& pattern) const;

    // The lock on the building of `pattern`'s database, which every process that keeps its
    // databases in this folder takes before it builds one, so that a database missing from the
    // folder is built by one of them and read by the others. Waits for another holder while
    // `control` lets it, polling it. An empty lock if the folder is not used, the lock's file
    // cannot be had, or `control` stopped the wait.
    BuildLock lock_building(const Pattern& pattern, Control& control) const;

    // Keeps `database` in the folder: written where no reader looks (an unnamed file where the
    // file system has them), then renamed into place, so that a reader sees either no file or a
    // whole one. Returns why it could not, or the empty text.
    std::string write(const Pattern& pattern, const Database& database) const;

private:
    std::string path_;
    File folder_;
    std::string refused_;
};

// The name of the file that keeps the database of `pattern`.
std::string cache_name(const Pattern& pattern);

}  // namespace vexilo::solver
