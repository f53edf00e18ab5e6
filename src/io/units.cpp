// Numbered units over text files with CR LF record ends.
#include "io/units.hpp"

#include <sstream>

namespace zor::io {

bool read_text_records(const std::string& path, std::vector<std::string>& records)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        return false;
    const std::string bytes = buffer.str();
    records.clear();
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
        if (end == std::string::npos)
            end = bytes.size();
        if (end > start && bytes[end - 1] == '\r')
            --end;
        records.emplace_back(bytes, start, end - start);
        start = next;
    }
    return true;
}

bool Unit::read_record(std::string& record)
{
    if (position_ >= records_.size())
        return false;
    record = records_[position_++];
    return true;
}

void Unit::emit(std::string_view bytes)
{
    if (memory_)
        memory_bytes_.append(bytes);
    else if (out_)
        out_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Unit::write_record(std::string_view record)
{
    std::string_view text = record;
    if (carriage_control_) {
        char control = record.empty() ? ' ' : record[0];
        text = record.empty() ? record : record.substr(1);
        if (line_open_)
            emit(control == '+' ? "\r" : "\r\n");
        if (control == '0')
            emit("\r\n");
        else if (control == '1')
            emit("\f");
        emit(text);
        line_open_ = true;
    } else {
        emit(record);
        emit("\r\n");
    }
    records_.emplace_back(text);
    if (out_)
        out_->flush();
}

void Unit::close()
{
    if (carriage_control_ && line_open_) {
        emit("\r\n");
        line_open_ = false;
    }
    if (out_)
        out_->flush();
}

std::string Unit::memory_output() const
{
    return memory_bytes_ + (carriage_control_ && line_open_ ? "\r\n" : "");
}

void Units::connect(int n, std::string path) { connected_[n] = std::move(path); }

std::string Units::path_of(int n) const
{
    auto it = connected_.find(n);
    if (it != connected_.end())
        return it->second;
    std::string fort = folder_ + "/fort." + std::to_string(n);
    auto fallback = fallback_.find(n);
    if (fallback != fallback_.end() && !std::ifstream(fort))
        return fallback->second;
    return fort;
}

void Units::reset()
{
    close_all();
    units_.clear();
}

bool Units::open_old(int n, const std::string& path)
{
    Unit unit;
    if (!read_text_records(path, unit.records_))
        return false;
    unit.path_ = path;
    units_[n].close();
    units_[n] = std::move(unit);
    return true;
}

bool Units::open_replace(int n, const std::string& path, bool carriage_control)
{
    auto out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!*out)
        return false;
    Unit unit;
    unit.path_ = path;
    unit.out_ = std::move(out);
    unit.carriage_control_ = carriage_control;
    units_[n].close();
    units_[n] = std::move(unit);
    return true;
}

void Units::open_memory(int n, std::vector<std::string> records, bool carriage_control)
{
    Unit unit;
    unit.records_ = std::move(records);
    unit.memory_ = true;
    unit.carriage_control_ = carriage_control;
    units_[n] = std::move(unit);
}

Unit* Units::for_reading(int n)
{
    auto it = units_.find(n);
    if (it != units_.end())
        return &it->second;
    if (!open_old(n, path_of(n)))
        return nullptr;
    return &units_[n];
}

Unit* Units::for_writing(int n)
{
    auto it = units_.find(n);
    if (it == units_.end()) {
        // Appending keeps whatever a file not opened by the run already holds.
        Unit unit;
        unit.path_ = path_of(n);
        read_text_records(unit.path_, unit.records_);
        it = units_.emplace(n, std::move(unit)).first;
    }
    Unit& unit = it->second;
    if (!unit.memory_ && !unit.out_) {
        unit.out_ = std::make_unique<std::ofstream>(unit.path_, std::ios::binary | std::ios::app);
        if (!*unit.out_) {
            unit.out_.reset();
            return nullptr;
        }
    }
    return &unit;
}

void Units::close_all()
{
    for (auto& [n, unit] : units_)
        unit.close();
}

}  // namespace zor::io
