// Quiet cycles for the stages of a staged or repeated APID start.
#include "refine/stage_cycles.hpp"

#include <cmath>

#include "geometry/metric_tensor.hpp"
#include "model/valid_model.hpp"
#include "refine/invert.hpp"
#include "refine/marquardt.hpp"
#include "refine/normal_equations.hpp"
#include "refine/shifts.hpp"

namespace zor::refine {
namespace {

using model::JobModel;

bool shifts_converged(const JobModel& m)
{
    for (int v = 1; v <= m.nv; ++v)
        if (std::fabs(m.shifts[v]) >= m.conv_eps)
            return false;
    return true;
}

// One cycle's step; false when it was not finite (nothing moved then).
bool step(Run& run, bool& minimum)
{
    JobModel& m = run.model;
    if (m.step_rule == 1) {
        minimum = marquardt_step(run).minimum;
        return true;
    }
    invert(run);
    if (!compute_shifts(m))
        return false;
    step_model(run);
    return true;
}

}  // namespace

StageEnd stage_cycles(Run& run)
{
    JobModel& m = run.model;
    m.marquardt_lambda = MARQUARDT_START;
    m.refinement_state = model::REFINEMENT_CYCLING;
    StageEnd end;
    for (int cycle = 1; cycle <= m.cycle_count && m.nv > 0; ++cycle) {
        m.current_cycle = cycle;
        if (m.refine_cell == 1)
            geometry::build_metric_tensor(m);
        normal_equations(run);
        bool minimum = false;
        if (!std::isfinite(m.r_factor) || !step(run, minimum)) {
            end.diverged = true;
            break;
        }
        end.cycles = cycle;
        if (minimum || (m.no_conv_test == 0 && shifts_converged(m)))
            break;
    }
    // R of the model reached, whatever cycle it was reached in.
    m.current_cycle = m.cycle_count;
    recompute_residuals(m);
    end.r = m.r_factor;
    end.diverged = end.diverged || !std::isfinite(end.r) || !model::valid_model(m);
    m.current_cycle = 0;
    return end;
}

}  // namespace zor::refine
