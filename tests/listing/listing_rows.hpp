// Listing records built from texts at record columns, and lookups in a listing's lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/layout.hpp"
#include "model/job_model.hpp"

namespace zor::testing {

// One value as a layout writes it, for the expected rows.
inline std::string field(const char* layout, float value)
{
    return io::format_records(io::Layout(layout), value).front();
}

// A cubic cell of edge `a`, its angles in radians as the model keeps them.
inline void cubic_cell(model::JobModel& m, float a)
{
    const float right = 90.0f * model::DEG_TO_RAD;
    m.cell = {a, a, a, right, right, right};
}

// A listing record as its file holds it, from texts placed at record columns. Column 1 is
// the carriage control, which the file does not hold.
inline std::string row(std::initializer_list<std::pair<int, std::string_view>> fields)
{
    std::string s;
    for (auto [column, text] : fields) {
        if (column == 1) {
            text.remove_prefix(1);
            column = 2;
        }
        const auto at = static_cast<std::size_t>(column - 2);
        if (s.size() < at + text.size())
            s.resize(at + text.size(), ' ');
        s.replace(at, text.size(), text);
    }
    return s;
}

inline bool is_page_header(const std::string& line) { return line.rfind("  ZOR-76-02A", 0) == 0; }

// The position of the first line that starts with `text`, from `from` on.
inline std::size_t find_line(const std::vector<std::string>& lines, std::string_view text,
                             std::size_t from = 0)
{
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(text, 0) == 0)
            return i;
    ADD_FAILURE() << "no line starts with " << text;
    return lines.size();
}

inline std::vector<std::string> slice(const std::vector<std::string>& lines, std::size_t from,
                                      std::size_t count)
{
    from = std::min(from, lines.size());
    return {lines.begin() + static_cast<std::ptrdiff_t>(from),
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), from + count))};
}

inline int count_headers(const std::vector<std::string>& lines)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), is_page_header));
}

}  // namespace zor::testing
