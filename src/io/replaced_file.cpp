// Temporary files renamed into place, and what an interrupt does with them.
#include "io/replaced_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/files.hpp"

namespace zor::io {
namespace {

namespace fs = std::filesystem;

// write() gathers bytes in buffer_ until at least this many are waiting, then hands them all over
// at once, so one large piece is not cut into blocks.
constexpr std::size_t BLOCK = 64 * 1024;
// Links followed before a path is taken to go round in a circle, as the system counts them.
constexpr int MAX_LINKS = 40;

// What the interrupt handler needs of a replaced file, in plain memory it can read.
struct Slot {
    // open() sets this after the other fields are filled in; the handler skips a slot where it is
    // 0.
    volatile sig_atomic_t used = 0;
    volatile sig_atomic_t whole = 0;  // `whole_size` bytes of the file are whole
    int fd = -1;
    off_t whole_size = 0;
    char temp[PATH_MAX] = {};
    char target[PATH_MAX] = {};
};
// A fixed array, so the handler needs no allocation; a seventeenth file open at the same time is
// refused by open().
std::array<Slot, 16> slots;

// The mode a new file gets. The process's status says its umask without changing it (a
// thread opening a file meanwhile would get a mask of 0); older kernels do not say it.
mode_t mode_of_new_files()
{
    // The mask is printed in octal: a line with 0022 gives 0666 & ~022 = 0644.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    // umask() tells the old mask only by setting a new one, hence the second call that puts it
    // back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string resolved_path(const std::string& path)
{
    fs::path p = path;
    // Up to 40 links are followed; the extra pass is for the path the fortieth leads to.
    for (int hops = 0; hops <= MAX_LINKS; ++hops) {
        struct stat s;
        if (::lstat(p.c_str(), &s) == 0 && S_ISLNK(s.st_mode)) {
            std::error_code error;
            const fs::path to = fs::read_symlink(p, error);
            if (error)
                return "";
            // A relative link counts from the folder that holds it, not from the working
            // directory.
            p = to.is_absolute() ? to : p.parent_path() / to;
            continue;
        }
        std::error_code error;
        fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
        // Only the folder is resolved here and the last name is added as it stands, so the file
        // itself need not exist.
        fs::path canonical = fs::weakly_canonical(fs::absolute(folder, error), error);
        if (error)
            canonical = fs::absolute(folder, error).lexically_normal();
        return (canonical / p.filename()).string();
    }
    return "";
}

ReplacedFile::ReplacedFile(int fd, std::string target, std::string temp, int slot)
    : fd_(fd), target_(std::move(target)), temp_(std::move(temp)), slot_(slot)
{
}

ReplacedFile::~ReplacedFile() { discard(); }

std::unique_ptr<ReplacedFile> ReplacedFile::open(const std::string& path, std::string& why)
{
    const std::string target = resolved_path(path);
    if (target.empty()) {
        why = "its links go round in a circle";
        return nullptr;
    }
    mode_t mode = mode_of_new_files();
    struct stat s;
    if (::stat(target.c_str(), &s) == 0) {
        if (!S_ISREG(s.st_mode)) {
            why = kind_of(s, "it is a folder");
            return nullptr;
        }
        // A file its owner made read-only is kept, as an open for writing would keep it.
        if (::access(target.c_str(), W_OK) != 0) {
            why = std::strerror(errno);
            return nullptr;
        }
        // The replacement keeps the permission bits of the file it takes over.
        mode = s.st_mode & 07777;
    }
    const fs::path t(target);
    // Same folder, hence same file system, which rename() needs: "/a/b.txt" gives
    // "/a/.b.txt.XXXXXX", whose X's mkostemp() fills in.
    std::string temp = (t.parent_path() / ("." + t.filename().string() + ".XXXXXX")).string();
    // Leaves room for the final zero in Slot::temp; the target, eight characters shorter, then
    // fits too.
    if (temp.size() >= PATH_MAX) {
        why = std::strerror(ENAMETOOLONG);
        return nullptr;
    }
    // Held until the slot is filled, so that no interrupt falls between making the temporary file
    // and recording it.
    SignalsBlocked blocked;
    int slot = -1;
    for (std::size_t i = 0; i < slots.size() && slot < 0; ++i)
        if (!slots[i].used)
            slot = static_cast<int>(i);
    if (slot < 0) {
        why = "too many files open at once";
        return nullptr;
    }
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    ::fchmod(fd, mode);
    Slot& sl = slots[static_cast<std::size_t>(slot)];
    sl.fd = fd;
    sl.whole = 0;
    sl.whole_size = 0;
    std::strncpy(sl.temp, temp.c_str(), PATH_MAX - 1);
    std::strncpy(sl.target, target.c_str(), PATH_MAX - 1);
    sl.used = 1;
    return std::unique_ptr<ReplacedFile>(new ReplacedFile(fd, target, temp, slot));
}

bool ReplacedFile::write_out(int& error)
{
    SignalsBlocked blocked;
    const char* data = buffer_.data();
    std::size_t size = buffer_.size();
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        // A write may take fewer bytes than asked: after 40000 of 65536, the loop goes on with the
        // other 25536.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return true;
}

void ReplacedFile::write(std::string_view bytes)
{
    if (fd_ < 0)
        return;
    buffer_.append(bytes);
    int error = 0;
    if (buffer_.size() >= BLOCK && !write_out(error))
        throw FileError{"cannot write " + target_ + ": " + std::strerror(error)};
}

void ReplacedFile::mark_whole()
{
    if (fd_ < 0)
        return;
    int error = 0;
    if (!write_out(error))
        throw FileError{"cannot write " + target_ + ": " + std::strerror(error)};
    SignalsBlocked blocked;
    Slot& sl = slots[static_cast<std::size_t>(slot_)];
    // The buffer has just been written out, so the offset is the length of all bytes so far. If
    // 1000 are marked and 500 more written, an interrupt cuts the file back to 1000.
    sl.whole_size = ::lseek(fd_, 0, SEEK_CUR);
    sl.whole = 1;
}

bool ReplacedFile::commit(std::string& why)
{
    if (fd_ < 0) {
        why = "it was given up";
        return false;
    }
    int error = 0;
    bool ok = write_out(error);
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // missing contents. EINVAL means the file cannot be synced, which is let pass.
    if (ok && ::fsync(fd_) != 0 && errno != EINVAL)
        ok = false, error = errno;
    SignalsBlocked blocked;
    // A close error is reported only when nothing failed earlier, so `why` gives the first cause.
    if (::close(fd_) != 0 && errno != EINTR && ok)
        ok = false, error = errno;
    // From here on discard(), and so the destructor, does nothing.
    fd_ = -1;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0)
        ok = false, error = errno;
    if (!ok) {
        ::unlink(temp_.c_str());
        why = std::strerror(error);
    }
    // Released on success and failure alike, once the temporary name is dealt with and before
    // interrupts are let in again.
    slots[static_cast<std::size_t>(slot_)].used = 0;
    return ok;
}

void ReplacedFile::discard()
{
    if (fd_ < 0)
        return;
    SignalsBlocked blocked;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
    slots[static_cast<std::size_t>(slot_)].used = 0;
}

void settle_replaced_files_on_signal()
{
    for (Slot& sl : slots) {
        if (!sl.used)
            continue;
        // The order matters: the rename is tried only after the cut succeeded. If either fails,
        // the temporary file is removed below and the target stays as it was.
        if (sl.whole && ::ftruncate(sl.fd, sl.whole_size) == 0 &&
            ::rename(sl.temp, sl.target) == 0) {
            sl.used = 0;
            continue;
        }
        ::unlink(sl.temp);
        sl.used = 0;
    }
}

}  // namespace zor::io
