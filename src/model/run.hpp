// One run of the program: the job model together with its units, console and clock.
#pragma once

#include <memory>

#include "io/clock.hpp"
#include "io/console.hpp"
#include "io/units.hpp"
#include "model/job_model.hpp"

namespace zor {

namespace geometry {
struct SpaceGroupIndex;
}

struct Run {
    model::JobModel model;
    io::Units units;
    io::Console console;
    io::Clock clock;
    // The space-group file as read once for the run (GENER cards).
    std::shared_ptr<geometry::SpaceGroupIndex> space_groups;
};

}  // namespace zor
