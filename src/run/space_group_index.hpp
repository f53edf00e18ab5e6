// The space-group file as one pass over it found it, for the run to keep: a GENER card
// then costs a look-up, not a search through the file. Rebuilt when the unit changes.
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
    // Every entry in the file's order, the group with its start: a search takes the first.
    std::vector<std::pair<int, io::UnitPosition>> start;
    Outcome end = Outcome::not_on_file;       // what a search past the last entry meets
    std::map<int, Group> parsed;              // groups asked for, as read
};

}  // namespace zor
