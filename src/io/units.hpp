// Numbered units: sequential record files, read or appended, connected by number.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zor::io {

class Unit {
public:
    // Next record without its line end; false at the end of the file.
    bool read_record(std::string& record);
    void rewind() { position_ = 0; }

    // Appends one record. On a carriage-control unit the first character is the control:
    // "+" overprints after a bare CR, "0" gives an empty line first, "1" a form feed.
    void write_record(std::string_view record);

    // Ends the last line and flushes.
    void close();

    // False once a write to the unit's file has failed (a full disk, for instance).
    bool written_so_far() const { return memory_ || (out_ != nullptr && out_->good()); }

    // Bytes written so far to an in-memory unit, as they would stand in the closed file.
    std::string memory_output() const;

private:
    friend class Units;
    void emit(std::string_view bytes);

    std::vector<std::string> records_;  // what reading sees: the file's and all written records
    std::size_t position_ = 0;
    std::string path_;
    std::unique_ptr<std::ofstream> out_;
    bool memory_ = false;
    std::string memory_bytes_;
    bool carriage_control_ = false;
    bool line_open_ = false;  // a record was written whose line end is still due
};

class Units {
public:
    // Folder of the run: an unconnected unit N is the file fort.N there.
    void set_folder(std::string folder) { folder_ = std::move(folder); }
    const std::string& folder() const { return folder_; }

    // Names the file behind unit n without opening it (command-line --unit, symmetry file).
    void connect(int n, std::string path);
    // The file behind unit n when nothing connected it and fort.N does not exist.
    void set_fallback(int n, std::string path) { fallback_[n] = std::move(path); }
    // Closes and forgets every open unit; connections stay.
    void reset();

    // Opens an existing file for reading; false when it cannot be read.
    bool open_old(int n, const std::string& path);
    // Creates or empties a file for writing; false when it cannot be written.
    bool open_replace(int n, const std::string& path, bool carriage_control = false);
    // A unit that lives in memory, for tests.
    void open_memory(int n, std::vector<std::string> records = {}, bool carriage_control = false);

    // The unit for reading, opening its connected file or fort.N on first use; nullptr when
    // no such file can be read.
    Unit* for_reading(int n);
    // The unit for writing; a unit not opened yet appends to its connected file or fort.N.
    Unit* for_writing(int n);

    std::string path_of(int n) const;
    void close_all();

private:
    std::map<int, Unit> units_;
    std::map<int, std::string> connected_;
    std::map<int, std::string> fallback_;
    std::string folder_ = ".";
};

// All records of a text file, accepting LF, CR LF and a last line without an end.
bool read_text_records(const std::string& path, std::vector<std::string>& records);

}  // namespace zor::io
