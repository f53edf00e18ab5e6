// The structure-plot file: one block of "c", "a", "b" and "z" line commands per call.
#include "driver/structure_file.hpp"

#include <array>
#include <string_view>

#include "driver/output_values.hpp"
#include "page/pages.hpp"

namespace zor::driver {
namespace {

const io::Layout CELL_RECORD{"('c',6F10.4,/,'z',/,'z')"};
// Room for a fourth value that is never given: the record ends after z.
const io::Layout ATOM_RECORD{"('a',TR1,A4,4F10.4)"};
const io::Layout BOND_SETTINGS{"('z',/,'z',/,'b bmax 2.8',/,'b bmin 1.0')"};
const io::Layout BOND_ATOM{"('b both ',A4)"};

const io::Layout TOO_WIDE{"(/,' *** WARNING: ',A,' OF ',A,' DOES NOT FIT THE STRUCTURE FILE',I3)"};

// The value fields of the "c" and "a" records: ten columns from column 2, and from 7.
constexpr std::size_t FIELD_WIDTH = 10;
constexpr std::size_t CELL_FIELDS = 1;
constexpr std::size_t ATOM_FIELDS = 6;

constexpr std::string_view COORDINATE_NAMES[3] = {"X", "Y", "Z"};

std::string_view trimmed(std::string_view s)
{
    const std::size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? s.substr(0, 0) : s.substr(0, end + 1);
}

struct TooWide {
    std::string_view name;
    std::string_view owner;
};

// Notes every field of `record` from column `first` + 1 on that came out as asterisks.
void note_too_wide(const std::string& record, std::size_t first, const std::string_view* names,
                   std::size_t count, std::string_view owner, std::vector<TooWide>& too_wide)
{
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = first + k * FIELD_WIDTH;
        if (record.size() >= at + FIELD_WIDTH && record[at + FIELD_WIDTH - 1] == '*')
            too_wide.push_back({names[k], trimmed(owner)});
    }
}

}  // namespace

void write_structure_file(Run& run)
{
    const model::JobModel& m = run.model;
    std::vector<TooWide> too_wide;
    std::array<float, 6> cell{};
    std::array<std::string_view, 6> cell_names{};
    for (std::size_t i = 0; i < 6; ++i) {
        cell[i] = shown(i < 3 ? m.cell[i] : m.cell[i] / model::DEG_TO_RAD);
        cell_names[i] = trimmed(m.cell_names[i].view());
    }
    std::vector<std::string> records = io::format_records(CELL_RECORD, cell);
    note_too_wide(records.front(), CELL_FIELDS, cell_names.data(), 6, "THE CELL", too_wide);
    for (int i = 1; i <= m.atom_count; ++i) {
        const model::Vec3& x = m.atom_xyz[i];
        const std::string_view label = m.atom_label[i].view();
        const std::array<float, 3> xyz{shown(x[0]), shown(x[1]), shown(x[2])};
        for (std::string& r : io::format_records(ATOM_RECORD, label, xyz)) {
            note_too_wide(r, ATOM_FIELDS, COORDINATE_NAMES, 3, label, too_wide);
            records.push_back(std::move(r));
        }
    }
    for (std::string& r : io::format_records(BOND_SETTINGS))
        records.push_back(std::move(r));
    for (int i = 1; i <= m.atom_count; ++i)
        records.push_back(io::format_records(BOND_ATOM, m.atom_label[i].view()).front());
    if (!write_unit_records(run, model::STRUCTURE_FILE_UNIT, records))
        return;
    for (const TooWide& w : too_wide)
        page::write_then_check(run, 2, TOO_WIDE, w.name, w.owner, model::STRUCTURE_FILE_UNIT);
}

}  // namespace zor::driver
