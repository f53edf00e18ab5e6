// Numbered units: sequential record files, read or appended, connected by number.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/files.hpp"
#include "io/layout.hpp"

namespace zor::io {

// Where a unit's next record starts: a byte position in a file, a record number in memory.
struct UnitPosition {
    ReadPosition file;
    std::size_t record = 0;
};

class Unit {
public:
    // Next record without its line end, at most MAX_RECORD_KEPT characters of it; false at
    // the end of the file. What this unit wrote is read back.
    bool read_record(std::string& record);
    // Steps over the next n records; false when the file ends before them.
    bool skip_records(int n);
    void rewind();
    UnitPosition position() const;
    void seek(const UnitPosition& p);

    // Appends one record. On a carriage-control unit the first character is the control:
    // "+" overprints after a bare CR, "0" gives an empty line first, "1" a form feed.
    void write_record(std::string_view record);
    // Appends the records, as write_record does one by one.
    void write_records(const Records& records);

    // Writes out what is buffered.
    void flush();
    // Ends the last line, flushes and closes the file. Throws FileError when that fails.
    void close();

    // Changes with every open and every record written: what a reader of the unit built
    // from its records is still good while this stays the same.
    std::uint64_t version() const { return version_; }

    // Bytes written so far to an in-memory unit, as they would stand in the closed file.
    std::string memory_output() const;

private:
    friend class Units;
    void emit(std::string_view bytes)
    {
        if (memory_)
            memory_bytes_.append(bytes);
        else if (out_)
            out_->write(bytes);
    }
    void emit(std::string_view head, std::string_view tail)
    {
        if (memory_) {
            memory_bytes_.append(head);
            memory_bytes_.append(tail);
        } else if (out_) {
            out_->write(head, tail);
        }
    }
    void put(std::string_view record);
    bool open_input();

    std::string path_;
    std::unique_ptr<InputFile> in_;
    std::unique_ptr<OutputFile> out_;
    bool only_read_ = false;
    // An in-memory unit keeps its records, for tests.
    bool memory_ = false;
    std::vector<std::string> records_;
    std::size_t position_ = 0;
    std::string memory_bytes_;
    bool carriage_control_ = false;
    bool line_open_ = false;  // a record was written whose line end is still due
    std::uint64_t version_ = 0;
};

class Units {
public:
    // Folder of the run: an unconnected unit N is the file fort.N there.
    void set_folder(std::string folder) { folder_ = std::move(folder); }
    const std::string& folder() const { return folder_; }

    // Names the file behind unit n without opening it (command-line --unit, symmetry file).
    void connect(int n, std::string path);
    // The file behind unit n when nothing connected it and fort.N does not exist.
    void set_fallback(int n, std::string path)
    {
        fallback_[n] = {[path] { return path; }, std::nullopt};
    }
    // The same, found by `find` only when the unit needs it (once).
    void set_fallback(int n, std::function<std::string()> find)
    {
        fallback_[n] = {std::move(find), std::nullopt};
    }
    // The files that --unit or the symmetry file connected, by unit.
    const std::map<int, std::string>& connected() const { return connected_; }
    // Closes and forgets every open unit; connections stay. Throws FileError when a close
    // fails (the records of an earlier run in the same process were lost).
    void reset();

    // Opens an existing file for reading; false when it cannot be read (why() says why).
    bool open_old(int n, const std::string& path);
    // Creates or empties a file for writing; false when it cannot be written.
    bool open_replace(int n, const std::string& path, bool carriage_control = false);
    // Units over files the caller opened and checked.
    // A unit attached `only_read` (the deck) refuses to be written: no FILES card may turn
    // the run's output into its own input.
    void attach_input(int n, std::unique_ptr<InputFile> file, bool only_read = false);
    void attach_output(int n, std::unique_ptr<OutputFile> file, bool carriage_control = false);
    // A unit that lives in memory, for tests.
    void open_memory(int n, std::vector<std::string> records = {}, bool carriage_control = false);

    // The unit for reading, opening its connected file or fort.N on first use; nullptr when
    // no such file can be read. What any unit wrote to the same file is written out first.
    Unit* for_reading(int n);
    // The unit as it stands, opening nothing; nullptr when the run has not used it.
    Unit* opened(int n);
    // The unit for writing; a unit not opened yet appends to its connected file or fort.N.
    // Throws FileError for the deck, or a file that is the deck under another name.
    Unit* for_writing(int n);

    std::string path_of(int n) const;

    // Files the run writes by other means (its listing, structure file, CIF, picture): no
    // unit may write parameters into them. Forgotten at reset().
    void protect(const std::string& path);
    // Whether unit n is one of them, under any name.
    bool is_protected(int n) const;
    // Why the last open failed.
    const std::string& why() const { return why_; }

    // Writes out every unit's buffer: the end of a job or set is on disk before the next.
    void flush_all();
    // Closes every unit; throws the first FileError after trying them all.
    void close_all();
    // After a failure: closes every unit as far as it goes, reporting nothing.
    void close_all_quietly();

private:
    std::map<int, Unit> units_;
    std::map<int, std::string> connected_;
    struct Fallback {
        std::function<std::string()> find;
        mutable std::optional<std::string> path;
    };
    std::map<int, Fallback> fallback_;
    std::string folder_ = ".";
    std::string why_;
    std::vector<std::string> protected_;  // as given
    // The unit written last, found again without a search (the listing takes most records);
    // the map keeps it in place until reset() empties it.
    int last_written_ = 0;
    Unit* last_unit_ = nullptr;
};

// All records of a text file, accepting LF, CR LF, CR and a last line without an end.
bool read_text_records(const std::string& path, std::vector<std::string>& records);

}  // namespace zor::io
