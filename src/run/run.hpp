// One run of the program: the job model together with its units, console and clock.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "io/clock.hpp"
#include "io/console.hpp"
#include "io/layout.hpp"
#include "io/units.hpp"
#include "model/job_model.hpp"
#include "run/space_group_index.hpp"

namespace zor {

// Where a run is, for whoever shows it while the run goes on (the dialog's status line). The
// job driver reports the start of every job and APID set, the cycle loop every evaluation of
// the model (its R is then the model's r_factor) and every cycle's shifts once applied;
// nobody listens unless told.
struct Progress {
    int job = 0;    // the job's place in the deck, jobs skipped for their errors counted
    int set = 0;    // the APID set, 0 outside APID runs
    int cycle = 0;  // the refinement cycle, 0 at the start of a job or set
    int apid_cycle = 0;  // the APID cycle of the cycle
    bool shifted = false;  // the cycle's shifts have been applied (else: its model evaluated)
    std::function<void(const Progress&)> listener;

    void report() const
    {
        if (listener)
            listener(*this);
    }
};

// How a job or APID set ended, for whoever records the run beside its own files (run
// summaries, pictures). `refined` is a final model, listed as such; `stopped` a job or set
// that a stop of the computation ended.
enum class Outcome { refined, input_errors, above_limit, diverged, stopped };

struct UnitEnd {
    Outcome outcome = Outcome::refined;
    bool converged = false;  // the convergence test was positive in the last pass
    int errors = 0;          // fatal input errors of a job given up
    std::string message{};   // the stop's message
};

// Buffers kept from one record to the next, so that writing a record or reading a card
// allocates nothing; each run has its own, so runs in several threads share none.
struct Scratch {
    std::vector<io::OutValue> values;  // the values of the listing record being written
    io::Records records;               // the listing records being formatted
    io::Records text;                  // a text formatted for the model
    std::string card;                  // the card being read
    std::vector<float> inverse_rows;   // the inversion's rows of the inverse, as full rows
};

struct Run {
    // Runs come from memory the system hands out zeroed, and one made by `new Run` (not
    // `new Run()`, which zeroes the whole run itself) leaves the pages of its normal matrices
    // untouched until a job uses them: most of the run's size, which a small job never needs.
    static void* operator new(std::size_t size)
    {
        if (void* memory = std::calloc(1, size))
            return memory;
        throw std::bad_alloc();
    }
    static void operator delete(void* memory) noexcept { std::free(memory); }

    model::JobModel model;
    io::Units units;
    io::Console console;
    io::Clock clock;
    Progress progress;
    // Called with every final model (a job or APID set at its final listing) for the files
    // that options ask for beside the run's own; it changes nothing of the run.
    std::function<void(const Run&)> final_model;
    // Called at the end of every job or APID set, the model as the unit left it; nobody
    // listens unless told, and a listener changes nothing of the run.
    std::function<void(const Run&, const UnitEnd&)> unit_end;
    // The space-group file as read once for the run (GENER cards).
    std::shared_ptr<SpaceGroupIndex> space_groups;
    // Jobs and sets that a stop ended, the run going on after each, and the last stop's
    // message.
    int stops = 0;
    std::string last_stop;
    Scratch scratch;
};

}  // namespace zor
