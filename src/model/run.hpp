// One run of the program: the job model together with its units, console and clock.
#pragma once

#include <functional>
#include <memory>

#include "io/clock.hpp"
#include "io/console.hpp"
#include "io/units.hpp"
#include "model/job_model.hpp"

namespace zor {

namespace geometry {
struct SpaceGroupIndex;
}

// Where a run is, for whoever shows it while the run goes on (the dialog's status line). The
// job driver reports the start of every job and APID set; nobody listens unless told.
struct Progress {
    int job = 0;    // the job's place in the deck, jobs skipped for their errors counted
    int set = 0;    // the APID set, 0 outside APID runs
    int cycle = 0;  // the refinement cycle, 0 at the start of a job or set
    std::function<void(const Progress&)> listener;

    void report() const
    {
        if (listener)
            listener(*this);
    }
};

struct Run {
    model::JobModel model;
    io::Units units;
    io::Console console;
    io::Clock clock;
    Progress progress;
    // Called with every final model (a job or APID set at its final listing) for the files
    // that options ask for beside the run's own; it changes nothing of the run.
    std::function<void(const Run&)> final_model;
    // The space-group file as read once for the run (GENER cards).
    std::shared_ptr<geometry::SpaceGroupIndex> space_groups;
};

}  // namespace zor
