// The job driver: every job and APID set of the deck, from its input to its final listing.
#include "driver/job_driver.hpp"

#include <cmath>

#include "deck/datin.hpp"
#include "driver/apid_starts.hpp"
#include "io/layout.hpp"
#include "listing/job_parameters.hpp"
#include "model/valid_model.hpp"
#include "page/pages.hpp"
#include "page/program_stop.hpp"
#include "refine/marquardt.hpp"

namespace zor::driver {
namespace {

const io::Layout LINRES_CAUTION{
    "(/,/,' *** CAUTION: THE ADAPTED PARAMETERS MAY NO MORE AG',"
    "'REE WITH THE LINRES CONDITIONS: T H I N K')"};
const io::Layout SKIP_APID_CYCLE{
    "(/,/,' AGREEMENT FACTOR IS GREATER THAN ',F5.2,' , SKIP APID CYCLE')"};
const io::Layout R_NOT_FINITE{"(/,/,' *** FATAL ERROR: BEFORE CYCLE',I4,' R IS NOT FINITE')"};
const io::Layout MODEL_NOT_VALID{
    "(/,/,' *** FATAL ERROR: THE PARAMETERS BEFORE CYCLE',I4,' ARE NOT A VALID MODEL. ',"
    "'THE MODEL DIVERGES')"};

void final_output(Run& run, const JobSteps& steps)
{
    model::JobModel& m = run.model;
    m.refinement_state = model::REFINEMENT_FINAL;
    steps.cycle.parameter_listing(run);
    bool translated = steps.translate_model(run);
    if (translated) {
        if (m.nlinres > 0)
            page::write(run, LINRES_CAUTION);
        m.refinement_state = model::REFINEMENT_FINAL_TRANSLATED;
        steps.cycle.parameter_listing(run);
    }
    if (run.final_model)
        run.final_model(run);
}

// Refinement of a job or set, repeated for every APID cycle while the agreement holds.
UnitEnd refine_set(Run& run, const JobSteps& steps)
{
    model::JobModel& m = run.model;
    m.marquardt_lambda = refine::MARQUARDT_START;
    if (!start_apid_set(run))
        return {Outcome::diverged, false};
    for (;;) {
        steps.refine_cycles(run, steps.cycle);
        const bool converged =
            m.refinement_state == model::REFINEMENT_CONVERGED && m.vanishing_distances == 0;
        // A diverged model is reported once and is not listed as final.
        if (m.refinement_diverged != 0)
            return {Outcome::diverged, false};
        if (!std::isfinite(m.r_factor)) {
            page::write_then_check(run, 2, R_NOT_FINITE, m.printed_cycle);
            return {Outcome::diverged, false};
        }
        if (m.r_factor > m.r_limit) {
            if (m.apid_cycles != 0)
                page::write(run, SKIP_APID_CYCLE, m.r_limit);
            return {Outcome::above_limit, converged};
        }
        if (!model::valid_model(m)) {
            page::write_then_check(run, 2, MODEL_NOT_VALID, m.printed_cycle);
            return {Outcome::diverged, false};
        }
        if (m.current_apid_cycle == m.apid_cycles ||
            (m.current_apid_cycle != 0 && m.current_cycle == 1)) {
            final_output(run, steps);
            return {Outcome::refined, converged};
        }
        if (m.r_factor < m.r_limit) {
            steps.after_apid_cycle(run);
            m.refinement_state = model::REFINEMENT_CYCLING;
            m.current_cycle = 0;
            continue;
        }
        // An agreement factor equal to the limit ends the set like one above it.
        page::write(run, SKIP_APID_CYCLE, m.r_limit);
        return {Outcome::above_limit, converged};
    }
}

// Tells whoever follows the run that a job or set begins; datin has counted the job.
void report_start(Run& run)
{
    const model::JobModel& m = run.model;
    run.progress.set = m.apid_sets > 0 ? m.current_set : 0;
    run.progress.cycle = 0;
    run.progress.apid_cycle = 0;
    run.progress.shifted = false;
    run.progress.report();
}

}  // namespace

void job_driver(Run& run, const JobSteps& steps)
{
    model::JobModel& m = run.model;
    m.current_set = 0;
    m.apid_sets = 0;
    m.random_start = 0;
    m.deg_to_rad = model::DEG_TO_RAD;
    m.r_limit = model::R_LIMIT_VALUE;
    m.refinement_state = model::REFINEMENT_CYCLING;
    m.current_apid_cycle = 0;
    m.current_cycle = 0;
    m.listing_unit = model::LISTING_FILE_UNIT;
    run.progress.job = 0;
    page::add_only(run, 2);
    deck::datin(run);

    while (m.deck_finished != 1) {
        report_start(run);
        bool refine = true;
        if (m.apid_sets > 0 && m.current_set > 1) {
            page::fresh_page(run);
            steps.cycle.parameter_listing(run);
        } else {
            steps.specifications_listing(run);
            refine = m.fatal_errors == 0;
        }
        if (!refine) {
            if (run.unit_end)
                run.unit_end(run, {.outcome = Outcome::input_errors, .errors = m.fatal_errors});
            // A job that cannot run has no further sets: the reader goes on with the next job.
            m.apid_sets = 0;
        } else {
            UnitEnd end;
            try {
                end = refine_set(run, steps);
            } catch (const page::ProgramStop& stop) {
                // A stop ends this set or job only; the reader delivers the next one.
                end = page::end_stopped_unit(run, stop, m.apid_sets > 0 ? m.current_set : 0);
            }
            if (run.unit_end)
                run.unit_end(run, end);
        }

        // What the job or set wrote is on disk before the next one starts.
        run.units.flush_all();
        m.r_limit = model::R_LIMIT_VALUE;
        page::add_only(run, 2);
        m.current_apid_cycle = 0;
        m.refinement_state = model::REFINEMENT_CYCLING;
        m.current_cycle = 0;
        deck::datin(run);
    }
    // The end of the deck is on disk before the run is reported complete.
    run.units.flush_all();
}

}  // namespace zor::driver
