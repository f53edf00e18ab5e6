// The space-group symmetry file: finding a group by its number and reading its operators.
#pragma once

#include <cstdint>
#include <map>

#include "io/units.hpp"
#include "model/run.hpp"

namespace zor::geometry {

// The space-group file as one pass over it found it, for the run to keep: a GENER card
// then costs a look-up, not a search through the file. Rebuilt when the unit changes.
struct SpaceGroupIndex {
    enum class Outcome { found, not_on_file, reading_error };
    struct Group {
        Outcome outcome = Outcome::not_on_file;
        model::SymmetrySet set;
        io::UnitPosition end;  // after the group's last record
    };
    int unit_number = 0;
    std::uint64_t unit_version = 0;
    std::map<int, io::UnitPosition> start;    // the first entry of each group
    Outcome end = Outcome::not_on_file;       // what a search past the last entry meets
    std::map<int, Group> parsed;              // groups asked for, as read
};

// Fills symmetry_set with the group model.space_group from the file on model.symmetry_unit
// and, under the GENER print flag, lists it. Stops the program when the file cannot be
// read, does not hold the group, or holds a record that does not follow its layout.
void read_space_group(Run& run);

}  // namespace zor::geometry
