// Streamed input, block-buffered output, and the interrupt that writes out what is buffered.
#include "io/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "io/replaced_file.hpp"

namespace zor::io {
namespace {

constexpr std::size_t BLOCK = 64 * 1024;
// Input is read in smaller blocks: a page of the buffer costs a fault the first time a read
// fills it, and the files a run reads (a deck, the space-group file) are a few pages long.
constexpr std::size_t INPUT_BLOCK = 16 * 1024;

FileIdentity identity_from(const struct stat& s)
{
    return {s.st_dev, s.st_ino, S_ISREG(s.st_mode)};
}

// Compares device numbers (st_rdev), not paths, so another node or a link for the same device also
// counts.
bool is_dev_null(const struct stat& s)
{
    struct stat null_stat;
    return S_ISCHR(s.st_mode) && ::stat("/dev/null", &null_stat) == 0 &&
           s.st_rdev == null_stat.st_rdev;
}

// The status of a file just opened; when it cannot be had, the file is closed again and
// `why` says why.
bool status_of_open(int fd, struct stat& s, std::string& why)
{
    if (::fstat(fd, &s) == 0)
        return true;
    why = std::strerror(errno);
    ::close(fd);
    return false;
}

// Opened without O_NONBLOCK in the end: it only kept the open from waiting on a FIFO. The
// status flags are the ones the file was opened with (F_SETFL takes only those it changes).
void clear_nonblock(int fd, int open_flags)
{
    ::fcntl(fd, F_SETFL, open_flags & ~O_NONBLOCK);
}

volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t pending_signal = 0;

// The outputs the interrupt handler writes out. Slots are taken and freed with the signals
// blocked, so the handler never sees a half-made entry, and under a lock: runs in other
// threads open and close files too.
std::array<std::atomic<OutputFile*>, 1024> open_outputs{};
std::mutex open_outputs_lock;

// Repeats after short writes and EINTR until everything is out. It is also called from the signal
// handler, so it must neither allocate nor throw; the error goes back as a number.
bool write_all(int fd, const char* data, std::size_t size, int& error)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

const char* kind_of(const struct stat& s, const char* directory)
{
    if (S_ISDIR(s.st_mode))
        return directory;
    if (S_ISFIFO(s.st_mode))
        return "it is a FIFO";
    if (S_ISSOCK(s.st_mode))
        return "it is a socket";
    if (S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode))
        return "it is a device";
    return "it is not a regular file";
}

void flush_outputs_on_signal(int signal_number)
{
    if (deferring && pending_signal == 0) {
        pending_signal = signal_number;
        return;
    }
    for (OutputFile* f : open_outputs) {
        if (f == nullptr)
            continue;
        int ignored = 0;
        write_all(f->fd_, f->buffer_.get(), f->used_, ignored);
        f->used_ = 0;
    }
    settle_replaced_files_on_signal();
    // End as the signal would have ended the program.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void defer_interrupts(bool on)
{
    deferring = on ? 1 : 0;
}

void interrupt_point()
{
    if (pending_signal != 0)
        throw Interrupted{pending_signal};
}

int pending_interrupt() { return pending_signal; }

void end_by_signal(int signal_number)
{
    ::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

// Follows symbolic links. On failure identity is left untouched.
bool identity_of(const std::string& path, FileIdentity& identity)
{
    struct stat s;
    if (::stat(path.c_str(), &s) != 0)
        return false;
    identity = identity_from(s);
    return true;
}

// ---- input ----

InputFile::InputFile(int fd, std::string path, const FileIdentity& identity)
    : fd_(fd), path_(std::move(path)), identity_(identity), buffer_(new char[INPUT_BLOCK])
{
}

InputFile::~InputFile() { ::close(fd_); }

std::unique_ptr<InputFile> InputFile::open(const std::string& path, std::string& why)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat s;
    if (!status_of_open(fd, s, why))
        return nullptr;
    if (!S_ISREG(s.st_mode) && !is_dev_null(s)) {
        why = kind_of(s);
        ::close(fd);
        return nullptr;
    }
    clear_nonblock(fd, flags);
    std::unique_ptr<InputFile> file(new InputFile(fd, path, identity_from(s)));
    try {
        file->fill();
    } catch (const FileError&) {
        why = std::strerror(file->read_error_);
        return nullptr;
    }
    return file;
}

bool InputFile::fill()
{
    buffer_offset_ += end_;
    begin_ = end_ = 0;
    next_cr_ = UNKNOWN;
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.get(), INPUT_BLOCK);
        if (n >= 0) {
            end_ = static_cast<std::size_t>(n);
            return n > 0;
        }
        read_error_ = errno;
        if (errno != EINTR)
            throw FileError{"cannot read " + path_ + ": " + std::strerror(errno)};
    }
}

// The next record, its pieces handed to `keep` as they are found in the buffer.
template <class Keep>
bool InputFile::next_record(Keep keep)
{
    bool any = false;
    for (;;) {
        if (begin_ == end_ && !fill())
            return any;
        const char* data = buffer_.get();
        if (after_cr_) {
            after_cr_ = false;
            if (data[begin_] == '\n') {
                ++begin_;
                continue;
            }
        }
        // The first '\n' or '\r': the '\n' found first, then a '\r' looked for before it.
        const char* const from = data + begin_;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
        const std::size_t line = lf ? static_cast<std::size_t>(lf - from) : end_ - begin_;
        const auto* cr = static_cast<const char*>(std::memchr(from, '\r', line));
        const std::size_t stop = begin_ + (cr ? static_cast<std::size_t>(cr - from) : line);
        keep(from, stop - begin_);
        any = any || stop > begin_;
        if (stop == end_) {
            begin_ = end_;
            continue;
        }
        after_cr_ = data[stop] == '\r';
        begin_ = stop + 1;
        return true;
    }
}

bool InputFile::read_record(std::string& record)
{
    record.clear();
    return next_record([&record](const char* piece, std::size_t size) {
        if (record.size() < MAX_RECORD_KEPT)
            record.append(piece, std::min(size, MAX_RECORD_KEPT - record.size()));
    });
}

bool InputFile::skip_record()
{
    return next_record([](const char*, std::size_t) {});
}

// Lines that end in '\n' before the next '\r' are records of their own: they are stepped
// over a '\n' at a time, with the '\r' looked for once for all of them; a record at a '\r',
// at the end of the buffer or after a CR goes as skip_record() takes it.
int InputFile::skip_records(int n)
{
    int skipped = 0;
    while (skipped < n) {
        if (!after_cr_) {
            const char* const data = buffer_.get();
            if (next_cr_ == UNKNOWN || next_cr_ < begin_) {
                const auto* cr =
                    static_cast<const char*>(std::memchr(data + begin_, '\r', end_ - begin_));
                next_cr_ = cr ? static_cast<std::size_t>(cr - data) : end_;
            }
            while (skipped < n && begin_ < next_cr_) {
                const auto* lf = static_cast<const char*>(
                    std::memchr(data + begin_, '\n', next_cr_ - begin_));
                if (!lf)
                    break;
                begin_ = static_cast<std::size_t>(lf - data) + 1;
                ++skipped;
            }
            if (skipped == n)
                break;
        }
        if (!skip_record())
            break;
        ++skipped;
    }
    return skipped;
}

// after_cr_ belongs to the position: without it, a return to a point between CR and LF would yield
// an extra empty record.
ReadPosition InputFile::position() const { return {buffer_offset_ + begin_, after_cr_}; }

void InputFile::seek(const ReadPosition& p)
{
    if (p.offset >= buffer_offset_ && p.offset <= buffer_offset_ + end_) {
        begin_ = static_cast<std::size_t>(p.offset - buffer_offset_);
    } else {
        if (::lseek(fd_, static_cast<off_t>(p.offset), SEEK_SET) < 0)
            throw FileError{"cannot read " + path_ + ": " + std::strerror(errno)};
        buffer_offset_ = p.offset;
        begin_ = end_ = 0;
    }
    next_cr_ = UNKNOWN;
    after_cr_ = p.after_cr;
}

// ---- output ----

OutputFile::OutputFile(int fd, std::string path, const FileIdentity& identity)
    : fd_(fd), path_(std::move(path)), identity_(identity), buffer_(new char[BLOCK])
{
    SignalsBlocked blocked;
    std::lock_guard<std::mutex> lock(open_outputs_lock);
    for (std::size_t i = 0; i < open_outputs.size(); ++i)
        if (open_outputs[i] == nullptr) {
            open_outputs[i] = this;
            slot_ = static_cast<int>(i);
            break;
        }
}

// A destructor must not throw, so an error here is dropped; call close() first to learn of it.
OutputFile::~OutputFile()
{
    try {
        close();
    } catch (const FileError&) {
        abandon();
    }
}

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path, Mode mode, std::string& why)
{
    int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (mode == Mode::create_new)
        flags |= O_CREAT | O_EXCL;
    else if (mode == Mode::replace)
        flags |= O_CREAT | O_TRUNC;
    else if (mode == Mode::append)
        flags |= O_CREAT | O_APPEND;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        // A FIFO that nobody reads refuses a non-blocking open with ENXIO.
        const int error = errno;
        why = error == ENXIO ? "it is a FIFO that nobody reads" : std::strerror(error);
        errno = error;  // the caller tells a missing file from other failures by it
        return nullptr;
    }
    struct stat s;
    if (!status_of_open(fd, s, why))
        return nullptr;
    if (S_ISDIR(s.st_mode)) {
        why = kind_of(s);
        ::close(fd);
        return nullptr;
    }
    clear_nonblock(fd, flags);
    return std::unique_ptr<OutputFile>(new OutputFile(fd, path, identity_from(s)));
}

void OutputFile::fail(const char* what, int error)
{
    const std::string message =
        std::string("cannot ") + what + " " + path_ + ": " + std::strerror(error);
    abandon();
    throw FileError{message};
}

void OutputFile::write_through(std::string_view bytes)
{
    if (fd_ < 0)
        return;
    flush();
    if (bytes.size() > BLOCK) {
        int error = 0;
        if (!write_all(fd_, bytes.data(), bytes.size(), error))
            fail("write", error);
        return;
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ = used_ + bytes.size();
}

void OutputFile::flush()
{
    if (fd_ < 0 || used_ == 0)
        return;
    // An interrupt between the write and the reset of used_ would otherwise write the same bytes
    // twice.
    SignalsBlocked blocked;
    int error = 0;
    if (!write_all(fd_, buffer_.get(), used_, error))
        fail("write", error);
    used_ = 0;
}

void OutputFile::close()
{
    if (fd_ < 0)
        return;
    flush();
    int fd = fd_;
    {
        SignalsBlocked blocked;
        std::lock_guard<std::mutex> lock(open_outputs_lock);
        if (slot_ >= 0)
            open_outputs[static_cast<std::size_t>(slot_)] = nullptr;
        slot_ = -1;
        fd_ = -1;
    }
    if (::close(fd) != 0 && errno != EINTR) {
        int error = errno;
        throw FileError{std::string("cannot close ") + path_ + ": " + std::strerror(error)};
    }
}

void OutputFile::abandon()
{
    SignalsBlocked blocked;
    std::lock_guard<std::mutex> lock(open_outputs_lock);
    if (slot_ >= 0)
        open_outputs[static_cast<std::size_t>(slot_)] = nullptr;
    slot_ = -1;
    used_ = 0;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Meant for before the first write: ftruncate moves no file offset, and buffered bytes stay.
// Anything but a regular file counts as done.
bool OutputFile::truncate(std::string& why)
{
    if (!identity_.regular)
        return true;
    if (::ftruncate(fd_, 0) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

// Does not wait. The lock belongs to the open file and goes when its descriptor is closed.
bool OutputFile::try_lock()
{
    return ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

void flush_outputs_on_interrupt()
{
    struct sigaction action {};
    action.sa_handler = flush_outputs_on_signal;
    // A noted interrupt lets the run go on to its next safe point, in the middle of a read
    // or write as well.
    action.sa_flags = SA_RESTART;
    // One handler at a time: a second signal waits until the first has written everything.
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &action, nullptr);
}

// Call before opening any file: a file given the free number 2 would receive the console lines.
// With SIGPIPE ignored, writing to a closed pipe returns an error that is reported like others.
void make_standard_streams_valid()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
}

std::string text_problem(InputFile& deck)
{
    const ReadPosition start = deck.position();
    std::string record;
    std::size_t lines = 0, with_nul = 0;
    bool first = true;
    std::string problem;
    while (deck.read_record(record)) {
        if (first && record.size() >= 2 &&
            ((record[0] == '\xFF' && record[1] == '\xFE') ||
             (record[0] == '\xFE' && record[1] == '\xFF'))) {
            problem = "it is UTF-16 or UTF-32 text, not a deck of 80-column cards";
            break;
        }
        first = false;
        ++lines;
        if (record.find('\0') != std::string::npos)
            ++with_nul;
    }
    // Both ways out of the loop pass here, so the deck is again where the caller had it.
    deck.seek(start);
    // More than half the lines must hold a NUL: 2 of 3 is refused, 1 of 2 passes, and so does an
    // empty deck.
    if (problem.empty() && with_nul * 2 > lines)
        problem = "it is not a text file (NUL bytes in " + std::to_string(with_nul) + " of " +
                  std::to_string(lines) + " lines)";
    return problem;
}

}  // namespace zor::io
