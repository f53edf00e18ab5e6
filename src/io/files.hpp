// Files under the units: records read as a stream, output collected in blocks, every
// read, write and close checked, and what is buffered written out on an interrupt.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "io/error.hpp"

struct stat;

namespace zor::io {

// What a file that is not a regular file is, for the messages ("it is a FIFO", ...); the
// run's own files name a directory so, the outputs beside them a folder.
const char* kind_of(const struct stat& s, const char* directory = "it is a directory");

// A file of the run failed to be read, written or closed; the front end ends the run with
// this message (it names the file and the reason).
struct FileError : Error {
    using Error::Error;
};

// Characters of a record that are kept: a card's 80 columns and one more, so that a reader
// can still tell an over-long line from a full card.
inline constexpr std::size_t MAX_RECORD_KEPT = 81;

// Device and inode: two paths are the same file when these agree.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;
    bool operator==(const FileIdentity& o) const
    {
        return device == o.device && inode == o.inode;
    }
};

// The identity of the file behind a path (following links); false when there is none.
bool identity_of(const std::string& path, FileIdentity& identity);

// Where the next record starts, to come back to it.
struct ReadPosition {
    std::uint64_t offset = 0;
    bool after_cr = false;  // the record before ended with CR: a LF next belongs to it
};

class InputFile {
public:
    // Opens a regular file (or /dev/null) for reading without waiting on it, and reads its
    // first block, so that a file that fails at once is refused here. nullptr with `why`
    // ("it is a directory", the system's reason, ...) when it cannot be read.
    static std::unique_ptr<InputFile> open(const std::string& path, std::string& why);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The next record without its line end (LF, CR LF or CR), cut to MAX_RECORD_KEPT
    // characters; false at the end of the file. What was appended to the file since the
    // end was reached is read on. Throws FileError on a read error.
    bool read_record(std::string& record);
    // Steps over the next record as read_record would read it, keeping none of it.
    bool skip_record();
    // Steps over n records; how many there were (fewer at the end of the file).
    int skip_records(int n);
    ReadPosition position() const;
    void seek(const ReadPosition& p);

    const FileIdentity& identity() const { return identity_; }
    const std::string& path() const { return path_; }

private:
    InputFile(int fd, std::string path, const FileIdentity& identity);
    bool fill();
    template <class Keep>
    bool next_record(Keep keep);

    int fd_;
    std::string path_;
    FileIdentity identity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
    // The first '\r' in the buffer at or after begin_ (end_ when there is none), as
    // skip_records last found it; UNKNOWN after the buffer changed.
    static constexpr std::size_t UNKNOWN = static_cast<std::size_t>(-1);
    std::size_t next_cr_ = UNKNOWN;
    bool after_cr_ = false;
    int read_error_ = 0;
};

class OutputFile {
public:
    enum class Mode { existing, create_new, replace, append };
    // Opens for writing without waiting on a FIFO. `existing` opens only a file that is
    // there and changes nothing, `create_new` only makes a new one; `replace` empties or
    // makes it, `append` writes at its end. nullptr with `why` when it cannot be opened.
    static std::unique_ptr<OutputFile> open(const std::string& path, Mode mode, std::string& why);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Collects bytes; full blocks go to the file. Throws FileError when a write fails.
    void write(std::string_view bytes)
    {
        if (fd_ >= 0 && bytes.size() <= BLOCK - used_) {
            // The bytes are in place before the count says so, for the interrupt handler.
            std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
            used_ = used_ + bytes.size();
        } else {
            write_through(bytes);
        }
    }
    // The two as one write: a record and its line end in one call.
    void write(std::string_view head, std::string_view tail)
    {
        if (fd_ >= 0 && head.size() + tail.size() <= BLOCK - used_) {
            char* at = buffer_.get() + used_;
            std::memcpy(at, head.data(), head.size());
            std::memcpy(at + head.size(), tail.data(), tail.size());
            used_ = used_ + head.size() + tail.size();
        } else {
            write(head);
            write(tail);
        }
    }
    void flush();
    bool dirty() const { return used_ != 0; }
    // Flushes and closes; throws FileError when either fails. Closing twice does nothing.
    void close();
    // Closes without writing what is still buffered (after a failure, or at an error).
    void abandon();

    // Empties a regular file (other files are left as they are); false with `why`.
    bool truncate(std::string& why);
    // An exclusive lock held until the file is closed; false when another holds it.
    bool try_lock();

    const FileIdentity& identity() const { return identity_; }
    const std::string& path() const { return path_; }

private:
    friend void flush_outputs_on_signal(int);
    static constexpr std::size_t BLOCK = 64 * 1024;

    OutputFile(int fd, std::string path, const FileIdentity& identity);
    // write() of bytes that do not fit in what is left of the block.
    void write_through(std::string_view bytes);
    [[noreturn]] void fail(const char* what, int error);

    int fd_;
    std::string path_;
    FileIdentity identity_;
    std::unique_ptr<char[]> buffer_;
    volatile std::size_t used_ = 0;  // read by the interrupt handler
    int slot_ = -1;                  // place in the table the interrupt handler writes out
};

// While it lives, SIGINT, SIGTERM and SIGHUP wait: the tables their handler reads are
// changed whole or not at all.
class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&set, s);
        ::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};

// SIGINT, SIGTERM and SIGHUP write out what every open output holds, put the replaced
// files that are whole in place, then end the program as the signal would have.
void flush_outputs_on_interrupt();

// An interrupt that a run noted, to end at a point where it can finish its outputs. Not an
// error: a catch of std::exception lets it through.
struct Interrupted {
    int signal = 0;
};

// While on, the first interrupt is only noted, and interrupt_point() throws it; a second
// one ends the program at once.
void defer_interrupts(bool on);
void interrupt_point();
// The signal noted, or 0.
int pending_interrupt();
// Ends the program as `signal_number` does by default.
[[noreturn]] void end_by_signal(int signal_number);

// Connects standard input, output and error to /dev/null where they are closed, so that no
// file opened later takes their numbers; a closed pipe on them no longer ends the program.
void make_standard_streams_valid();

// Why a deck is not a text file of cards ("" when it is): UTF-16 or UTF-32 text, or NUL
// bytes in most of its lines. Reads the whole file; throws FileError on a read error.
std::string text_problem(InputFile& deck);

}  // namespace zor::io
