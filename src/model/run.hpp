// One run of the program: the job model together with its units, console and clock.
#pragma once

#include <functional>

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
    // Called with every final model (a job or APID set at its final listing) for the files
    // that options ask for beside the run's own; it changes nothing of the run.
    std::function<void(const Run&)> final_model;
};

}  // namespace zor
