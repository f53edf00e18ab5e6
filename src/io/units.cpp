// Numbered units over text files with CR LF record ends.
#include "io/units.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "io/replaced_file.hpp"

namespace zor::io {
namespace {

// Versions are unique across units, so a reader's note of one never matches another's; runs
// in other threads draw them too.
std::uint64_t next_version()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace

bool read_text_records(const std::string& path, std::vector<std::string>& records)
{
    std::string why;
    std::unique_ptr<InputFile> in = InputFile::open(path, why);
    if (!in)
        return false;
    // Cleared only once the file is open: a failed open leaves the caller's vector as it was,
    // while a read that fails midway returns false with the records read so far in it.
    records.clear();
    std::string record;
    try {
        while (in->read_record(record))
            records.push_back(record);
    } catch (const FileError&) {
        return false;
    }
    return true;
}

bool Unit::open_input()
{
    // The input is opened on the first read and then kept, so later reads go on from where the
    // last one ended.
    if (in_)
        return true;
    if (memory_ || path_.empty())
        return false;
    std::string why;
    in_ = InputFile::open(path_, why);
    return in_ != nullptr;
}

bool Unit::read_record(std::string& record)
{
    if (memory_) {
        if (position_ >= records_.size())
            return false;
        record = records_[position_++];
        return true;
    }
    // A file unit reads through in_, apart from out_, so records still in the output buffer must
    // reach the file before the next read can find them.
    flush();
    if (!open_input())
        return false;
    return in_->read_record(record);
}

bool Unit::skip_records(int n)
{
    if (memory_) {
        const std::size_t left = records_.size() - std::min(position_, records_.size());
        position_ += std::min(left, static_cast<std::size_t>(std::max(n, 0)));
        return static_cast<std::size_t>(std::max(n, 0)) <= left;
    }
    flush();
    if (!open_input())
        return n <= 0;
    return in_->skip_records(n) == std::max(n, 0);
}

void Unit::rewind() { seek(UnitPosition{}); }

UnitPosition Unit::position() const
{
    UnitPosition p;
    p.record = position_;
    // Without an open input the file part keeps its default value; only the record number is
    // filled in.
    if (in_)
        p.file = in_->position();
    return p;
}

void Unit::seek(const UnitPosition& p)
{
    position_ = p.record;
    if (in_)
        in_->seek(p.file);
}

void Unit::put(std::string_view record)
{
    std::string_view text = record;
    if (carriage_control_) {
        char control = record.empty() ? ' ' : record[0];
        text = record.empty() ? record : record.substr(1);
        // What goes before the text: the line end still due, then a blank line or a new page.
        char before[4];
        std::size_t n = 0;
        if (line_open_) {
            before[n++] = '\r';
            if (control != '+')
                before[n++] = '\n';
        }
        if (control == '0') {
            before[n++] = '\r';
            before[n++] = '\n';
        } else if (control == '1') {
            before[n++] = '\f';
        }
        emit(std::string_view(before, n), text);
        line_open_ = true;
    } else {
        emit(record, "\r\n");
    }
    // Only a test's unit keeps what it wrote; a file is read back from the file itself.
    if (memory_)
        records_.emplace_back(text);
}

void Unit::write_record(std::string_view record)
{
    put(record);
    version_ = next_version();
}

void Unit::write_records(const Records& records)
{
    for (std::size_t i = 0; i < records.size(); ++i)
        put(records[i]);
    version_ = next_version();
}

void Unit::flush()
{
    if (out_)
        out_->flush();
}

void Unit::close()
{
    // This must come before out_ is given up below, since emit() writes through it. Clearing
    // line_open_ keeps a second close from adding another line end.
    if (carriage_control_ && line_open_) {
        emit("\r\n");
        line_open_ = false;
    }
    // A unit written again after its close appends to its file.
    if (out_) {
        // Moving the file to a local leaves out_ null even when close() throws, so a later close()
        // does not try the same file again and for_writing() opens it anew for appending.
        std::unique_ptr<OutputFile> out = std::move(out_);
        out->close();
    }
}

std::string Unit::memory_output() const
{
    // The line end still due is added to the returned copy only; the unit's own bytes and state do
    // not change, so writing can go on afterwards.
    return memory_bytes_ + (carriage_control_ && line_open_ ? "\r\n" : "");
}

// Only the name is noted. A unit already open under this number keeps its file until it is
// replaced or reset() forgets it.
void Units::connect(int n, std::string path) { connected_[n] = std::move(path); }

// The fallback stands in only for a fort.N that is not there at all: one that is there but
// cannot be read is reported, not silently replaced.
std::string Units::path_of(int n) const
{
    auto it = connected_.find(n);
    if (it != connected_.end())
        return it->second;
    std::string fort = folder_ + "/fort." + std::to_string(n);
    auto fallback = fallback_.find(n);
    struct stat s;
    if (fallback != fallback_.end() && ::lstat(fort.c_str(), &s) != 0 && errno == ENOENT) {
        if (!fallback->second.path)
            fallback->second.path = fallback->second.find();
        return *fallback->second.path;
    }
    return fort;
}

void Units::reset()
{
    last_unit_ = nullptr;
    try {
        close_all();
    } catch (const FileError&) {
        units_.clear();
        protected_.clear();
        throw;
    }
    units_.clear();
    protected_.clear();
}

void Units::protect(const std::string& path) { protected_.push_back(path); }

// The paths are resolved here, when a unit is checked, not when they are protected: most runs
// never check one, and resolving a path costs a look at every folder on its way.
bool Units::is_protected(int n) const
{
    if (protected_.empty())
        return false;
    const std::string path = path_of(n);
    const std::string resolved = resolved_path(path);
    FileIdentity unit, output;
    const bool exists = identity_of(path, unit);
    for (const std::string& given : protected_) {
        const std::string p = resolved_path(given);
        if (p == resolved || (exists && identity_of(p, output) && output == unit))
            return true;
    }
    return false;
}

bool Units::open_old(int n, const std::string& path)
{
    std::unique_ptr<InputFile> in = InputFile::open(path, why_);
    if (!in)
        return false;
    // Attached only after the open succeeded; on failure unit n stays what it was and why_ holds
    // the reason.
    attach_input(n, std::move(in));
    return true;
}

bool Units::open_replace(int n, const std::string& path, bool carriage_control)
{
    std::unique_ptr<OutputFile> out = OutputFile::open(path, OutputFile::Mode::replace, why_);
    if (!out)
        return false;
    attach_output(n, std::move(out), carriage_control);
    return true;
}

void Units::attach_input(int n, std::unique_ptr<InputFile> file, bool only_read)
{
    Unit unit;
    unit.only_read_ = only_read;
    // The path is taken before the move, which leaves `file` null. Keeping it lets for_writing()
    // open the same file for appending later.
    unit.path_ = file->path();
    unit.in_ = std::move(file);
    unit.version_ = next_version();
    units_[n] = std::move(unit);
}

void Units::attach_output(int n, std::unique_ptr<OutputFile> file, bool carriage_control)
{
    Unit unit;
    // The path is kept so that open_input() can later read back what this unit wrote.
    unit.path_ = file->path();
    unit.out_ = std::move(file);
    unit.carriage_control_ = carriage_control;
    unit.version_ = next_version();
    units_[n] = std::move(unit);
}

void Units::open_memory(int n, std::vector<std::string> records, bool carriage_control)
{
    Unit unit;
    unit.records_ = std::move(records);
    unit.memory_ = true;
    unit.carriage_control_ = carriage_control;
    unit.version_ = next_version();
    units_[n] = std::move(unit);
}

Unit* Units::for_reading(int n)
{
    auto it = units_.find(n);
    if (it == units_.end()) {
        if (!open_old(n, path_of(n)))
            return nullptr;
        it = units_.find(n);
    }
    Unit& unit = it->second;
    // A unit used only for writing so far has no input yet; it is opened here from the unit's own
    // path.
    if (!unit.memory_ && !unit.open_input())
        return nullptr;
    // Another unit may write the same file (a FILES card can name it twice).
    if (unit.in_)
        for (auto& [m, other] : units_)
            if (m != n && other.out_ && other.out_->dirty() &&
                other.out_->identity() == unit.in_->identity())
                other.out_->flush();
    return &unit;
}

Unit* Units::opened(int n)
{
    auto it = units_.find(n);
    return it == units_.end() ? nullptr : &it->second;
}

Unit* Units::for_writing(int n)
{
    if (last_unit_ != nullptr && last_written_ == n && (last_unit_->memory_ || last_unit_->out_))
        return last_unit_;
    auto it = units_.find(n);
    if (it == units_.end()) {
        // Appending keeps whatever a file not opened by the run already holds.
        Unit unit;
        unit.path_ = path_of(n);
        unit.version_ = next_version();
        it = units_.emplace(n, std::move(unit)).first;
    }
    Unit& unit = it->second;
    if (!unit.memory_ && !unit.out_) {
        std::unique_ptr<OutputFile> out = OutputFile::open(unit.path_, OutputFile::Mode::append, why_);
        if (!out)
            return nullptr;
        // Records appended to the deck would be read as its next cards.
        for (const auto& [m, other] : units_)
            if (other.only_read_ && other.in_ &&
                (m == n || (out->identity().regular && out->identity() == other.in_->identity()))) {
                out->abandon();
                throw FileError{"cannot write unit " + std::to_string(n) + " (" +
                                unit.path_ + "): it is the deck, which a run only reads"};
            }
        unit.out_ = std::move(out);
    }
    last_written_ = n;
    last_unit_ = &unit;
    return &unit;
}

void Units::flush_all()
{
    for (auto& [n, unit] : units_)
        unit.flush();
}

void Units::close_all()
{
    // Holds a copy of the first failure while the loop goes on, so that one failing file does not
    // leave the units after it unclosed.
    std::unique_ptr<FileError> first;
    for (auto& [n, unit] : units_) {
        try {
            unit.close();
        } catch (const FileError& e) {
            if (!first)
                first = std::make_unique<FileError>(e);
        }
    }
    if (first)
        throw *first;
}

void Units::close_all_quietly()
{
    for (auto& [n, unit] : units_) {
        try {
            unit.close();
        } catch (const FileError&) {
        }
    }
}

}  // namespace zor::io
