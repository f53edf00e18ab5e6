// A file replaced as a whole: written to a temporary file beside it and renamed over it only
// when complete, so that a failure or an interrupt never leaves it empty or cut.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zor::io {

// The path a write to `path` reaches: its links followed, whether or not their last target
// exists, and made absolute with the links of its folders resolved. "" when the links go
// round in a circle.
std::string resolved_path(const std::string& path);

class ReplacedFile {
public:
    // Makes the temporary file in the folder of the file that `path` resolves to; nullptr
    // with `why` when that cannot be done or when something other than a regular file stands
    // there (a folder, a device, a FIFO: never replaced).
    static std::unique_ptr<ReplacedFile> open(const std::string& path, std::string& why);
    // Removes the temporary file unless it was put in place.
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // Throws FileError when a write fails.
    void write(std::string_view bytes);
    // What was written so far is whole: an interrupt that ends the program now puts it in
    // place. Throws FileError when it cannot be written out.
    void mark_whole();
    // Writes out, closes and renames over the file; false with `why` (then the file is as it
    // was and the temporary file is gone).
    bool commit(std::string& why);
    // Removes the temporary file; the file is left as it was.
    void discard();

    // The file that is replaced, as resolved.
    const std::string& target() const { return target_; }

private:
    ReplacedFile(int fd, std::string target, std::string temp, int slot);
    bool write_out(int& error);

    int fd_;
    std::string target_;
    std::string temp_;
    int slot_;
    std::string buffer_;
};

// For the interrupt handler: every replaced file with whole contents is cut back to them and
// renamed into place, every other temporary file removed. Only async-signal-safe calls.
void settle_replaced_files_on_signal();

}  // namespace zor::io
