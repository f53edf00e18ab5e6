// The structure-plot file: one block of "c", "a", "b" and "z" line commands per call.
#include "driver/structure_file.hpp"

#include <array>

#include "driver/output_values.hpp"

namespace zor::driver {
namespace {

const io::Layout CELL_RECORD{"('c',6F10.4,/,'z',/,'z')"};
// Room for a fourth value that is never given: the record ends after z.
const io::Layout ATOM_RECORD{"('a',TR1,A4,4F10.4)"};
const io::Layout BOND_SETTINGS{"('z',/,'z',/,'b bmax 2.8',/,'b bmin 1.0')"};
const io::Layout BOND_ATOM{"('b both ',A4)"};

}  // namespace

void write_structure_file(Run& run)
{
    const model::JobModel& m = run.model;
    std::array<float, 3> degrees{};
    for (int i = 0; i < 3; ++i)
        degrees[static_cast<std::size_t>(i)] =
            m.cell[static_cast<std::size_t>(i + 3)] / model::DEG_TO_RAD;

    std::vector<std::string> records = io::format_records(
        CELL_RECORD, shown(m.cell[0]), shown(m.cell[1]), shown(m.cell[2]), shown(degrees[0]),
        shown(degrees[1]), shown(degrees[2]));
    for (int i = 1; i <= m.atom_count; ++i) {
        const model::Vec3& x = m.atom_xyz[i];
        for (std::string& r : io::format_records(ATOM_RECORD, m.atom_label[i].view(),
                                                 shown(x[0]), shown(x[1]), shown(x[2])))
            records.push_back(std::move(r));
    }
    for (std::string& r : io::format_records(BOND_SETTINGS))
        records.push_back(std::move(r));
    for (int i = 1; i <= m.atom_count; ++i)
        records.push_back(io::format_records(BOND_ATOM, m.atom_label[i].view()).front());
    write_unit_records(run, model::STRUCTURE_FILE_UNIT, records);
}

}  // namespace zor::driver
