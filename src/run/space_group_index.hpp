// The space-group file as a pass over it found it, for the run to keep: a GENER card then
// costs a look-up, not a search through the file, and the pass reads only as far as the
// groups asked for. Made again when the unit changes.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "io/units.hpp"
#include "model/job_model.hpp"

namespace zor {

struct SpaceGroupIndex {
    enum class Outcome { found, not_on_file, reading_error };
    struct Group {
        Outcome outcome = Outcome::not_on_file;
        model::SymmetrySet set;
        io::UnitPosition end;  // after the group's last record
    };
    int unit_number = 0;
    std::uint64_t unit_version = 0;
    // Every entry in the file's order as far as the pass over the file went, the group with
    // its start: a search takes the first. The pass goes on from `scanned` when a group is
    // asked for that it has not met, until it meets it or the file ends.
    std::vector<std::pair<int, io::UnitPosition>> start;
    io::UnitPosition scanned{};
    bool scan_over = false;
    Outcome end = Outcome::not_on_file;       // what a search past the last entry meets
    std::map<int, Group> parsed;              // groups asked for, as read
};

}  // namespace zor
