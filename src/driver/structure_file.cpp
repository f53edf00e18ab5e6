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

// Every value of the file has a field of this width.
const io::Layout VALUE_FIELD{"(F10.4)"};
const io::Layout TOO_WIDE{"(/,' *** WARNING: ',A,' OF ',A,' DOES NOT FIT THE STRUCTURE FILE',I3)"};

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

}  // namespace

void write_structure_file(Run& run)
{
    const model::JobModel& m = run.model;
    std::vector<TooWide> too_wide;
    auto value = [&](float x, std::string_view name, std::string_view owner) {
        if (!fits(x, VALUE_FIELD))
            too_wide.push_back({trimmed(name), trimmed(owner)});
        return shown(x);
    };

    std::array<float, 6> cell{};
    for (std::size_t i = 0; i < 6; ++i) {
        const float v = i < 3 ? m.cell[i] : m.cell[i] / model::DEG_TO_RAD;
        cell[i] = value(v, m.cell_names[i].view(), "THE CELL");
    }
    std::vector<std::string> records = io::format_records(CELL_RECORD, cell);
    for (int i = 1; i <= m.atom_count; ++i) {
        const model::Vec3& x = m.atom_xyz[i];
        const std::string_view label = m.atom_label[i].view();
        std::array<float, 3> xyz{};
        for (std::size_t c = 0; c < 3; ++c)
            xyz[c] = value(x[c], COORDINATE_NAMES[c], label);
        for (std::string& r : io::format_records(ATOM_RECORD, label, xyz))
            records.push_back(std::move(r));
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
