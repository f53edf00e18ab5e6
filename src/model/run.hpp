// One run of the program: the job model together with its units, console and clock.
#pragma once

#include "io/clock.hpp"
#include "io/console.hpp"
#include "io/units.hpp"
#include "model/job_model.hpp"

namespace zor {

struct Run {
    model::JobModel model;
    io::Units units;
    io::Console console;
    io::Clock clock;
};

}  // namespace zor
