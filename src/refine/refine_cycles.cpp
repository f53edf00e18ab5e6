// Cycle control: normal equations, inversion and shifts in every pass, the listings around
// them, the convergence test and the constant-ratio phase.
#include "refine/refine_cycles.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "geometry/metric_tensor.hpp"
#include "io/layout.hpp"
#include "page/pages.hpp"
#include "page/program_stop.hpp"
#include "refine/invert.hpp"
#include "refine/marquardt.hpp"
#include "refine/normal_equations.hpp"
#include "refine/shifts.hpp"

namespace zor::refine {
namespace {

using model::JobModel;

const io::Layout R_RECORD{
    "(/,/,' R=SQRT( SUM(W*(DO-D))**2 / SUM(W*DO)**2 )= ',F13.8,TR5,' BEFORE CYCLE',I4)"};
const io::Layout SIGMA_RECORD{"(' SIGMA=SQRT( SUM(W*(DO-D))**2 / (M-NV) )  =',F13.8)"};
const io::Layout RHO_RECORD{"(' RHO=SUM(W*(DO-D))**2 + SUM(W*COND)**2    =',F13.8)"};
const io::Layout CONVERGENCE_POSITIVE{"(/,/,' CONVERGENCE TEST POSITIVE AFTER CYCLE',I4,/)"};
const io::Layout MARQUARDT_RECORD{"(' MARQUARDT LAMBDA =',E11.4,'   STEPS TAKEN BACK:',I3)"};
const io::Layout MINIMUM_REACHED{"(/,/,' MINIMUM REACHED: NO STEP LOWERS THE SUM IN 10 TRIES',/)"};
const io::Layout NO_CORRELATION_IN_RATIO_CYCLES{
    "(/,/,'*** REMEMBER: THE CORRELATION MATRIX IS NOT ',"
    "'CALCULATED IN CONST. RATIO REFINEMENT CYCLES',/)"};

const io::Layout MATRIX_NOT_FINITE{
    "(/,/,' *** FATAL ERROR: THE NORMAL MATRIX OF CYCLE',I4,' IS NOT FINITE. ',"
    "'THE MODEL DIVERGES. REFINEMENT IS TERMINATED')"};

inline constexpr float APID_R_LIMIT = 0.5f;

// A statistic without a value (SIGMA with as many variables as distances) is given to its
// field as a number no field holds, so that it prints as asterisks.
float shown(float x) { return std::isfinite(x) ? x : std::numeric_limits<float>::max(); }

class CycleLoop {
public:
    CycleLoop(Run& run, const CycleHooks& hooks) : run_(run), m_(run.model), hooks_(hooks) {}

    void run();

private:
    bool ratio_phase() const { return m_.const_ratio_cycles == 1; }
    void switch_phase();
    void evaluate();
    void statistics_records();
    void statistics_listing(int correlation_flag);
    void remember_no_correlation();
    // The model of `cycle` has been evaluated (its R is the model's), or its shifts applied.
    void report(int cycle, bool shifted = false)
    {
        run_.progress.cycle = cycle;
        run_.progress.apid_cycle = m_.current_apid_cycle;
        run_.progress.shifted = shifted;
        run_.progress.report();
        run_.progress.shifted = false;
    }
    // Ends the pass after the statistics records: true when the loop is over.
    bool loop_ends_after_records();
    bool converged() const;
    // A normal matrix that is not finite ends the refinement like shifts that are not.
    bool matrix_diverges();
    void converged_pass_end();
    // The cycle's step; true when Marquardt steps found no lower sum.
    bool step(bool listed);

    Run& run_;
    JobModel& m_;
    const CycleHooks& hooks_;
    int pending_ratio_cycles_ = 0;
    int correlation_flag_ = 0;
    int converged_flag_ = 0;
    // With Marquardt steps normal_matrix holds the inverse of the scaled matrix after the
    // step; the esds are taken from the unscaled one, inverted when first asked for.
    bool scaled_inverse_ = false;
};

void CycleLoop::switch_phase()
{
    m_.cycle_count = pending_ratio_cycles_ + m_.current_cycle;
    m_.const_ratio_cycles = 1;
    m_.nv += m_.ndov;
    pending_ratio_cycles_ = 0;
    m_.refinement_state = model::REFINEMENT_CYCLING;
}

void CycleLoop::evaluate()
{
    scaled_inverse_ = false;
    if (m_.refine_cell == 1)
        geometry::build_metric_tensor(m_);
    normal_equations(run_);
}

void CycleLoop::statistics_records()
{
    page::write(run_, R_RECORD, shown(m_.r_factor), m_.printed_cycle);
    page::add_only(run_, 3);
    page::write(run_, SIGMA_RECORD, shown(m_.sigma));
    if (m_.nlinres != m_.nhard) {
        recompute_residuals(m_);
        page::write(run_, RHO_RECORD, shown(m_.rho));
        page::add_only(run_, 1);
    }
    page::add_then_check(run_, 1);
}

void CycleLoop::statistics_listing(int correlation_flag)
{
    if (scaled_inverse_) {
        invert_unscaled(run_);
        scaled_inverse_ = false;
    }
    correlation_flag_ = correlation_flag;
    hooks_.statistics_listing(run_, correlation_flag_, converged_flag_);
}

void CycleLoop::remember_no_correlation()
{
    page::write_then_check(run_, 2, NO_CORRELATION_IN_RATIO_CYCLES);
    m_.correlation_mode = 0;
}

bool CycleLoop::matrix_diverges()
{
    if (m_.matrix_not_finite == 0)
        return false;
    m_.refinement_diverged = 1;
    page::write_then_check(run_, 3, MATRIX_NOT_FINITE, m_.current_cycle);
    return true;
}

bool CycleLoop::loop_ends_after_records()
{
    if (m_.refinement_state == model::REFINEMENT_CYCLING && m_.current_cycle <= m_.cycle_count)
        return false;
    if (m_.deck_mode == 1)
        hooks_.write_refined_deck(run_);
    return true;
}

// A distance that vanished in this cycle's model has no derivative: its shifts say nothing.
bool CycleLoop::converged() const
{
    if (m_.vanishing_distances > 0)
        return false;
    for (int v = 1; v <= m_.nv; ++v)
        if (!(std::fabs(m_.shifts[v]) < m_.conv_eps))
            return false;
    return true;
}

bool CycleLoop::step(bool listed)
{
    if (matrix_diverges())
        return false;
    if (m_.step_rule != 1) {
        invert(run_);
        apply_shifts(run_);
        return false;
    }
    const MarquardtStep step = marquardt_step(run_);
    scaled_inverse_ = true;
    if (listed)
        page::write_then_check(run_, 1, MARQUARDT_RECORD, step.lambda, step.taken_back);
    return step.minimum;
}

void CycleLoop::run()
{
    if (m_.const_ratio_cycles > 0) {
        pending_ratio_cycles_ = m_.const_ratio_cycles;
        m_.const_ratio_cycles = 0;
        m_.nv -= m_.ndov;
        if (m_.cycle_count == 0)
            switch_phase();
    }

    for (;;) {
        if (m_.current_cycle == m_.cycle_count && pending_ratio_cycles_ > 0)
            switch_phase();
        ++m_.current_cycle;
        m_.printed_cycle = m_.current_cycle;
        evaluate();
        report(m_.current_cycle);

        // In an APID run a poor model is shifted on without any listing.
        const bool poor = m_.apid_sets > 0 && !(m_.r_factor <= APID_R_LIMIT);
        if (!poor) {
            const int n = m_.cycle_count;
            if (m_.matrix_list_mode != 0 && m_.current_cycle <= n &&
                (m_.current_cycle == n || m_.matrix_list_mode == 2))
                statistics_listing(0);
            if (m_.current_cycle == 1 || m_.current_cycle == n + 1 || m_.list_distances == 1)
                hooks_.distance_listing(run_);
            statistics_records();
            if (loop_ends_after_records())
                break;
        }

        const bool minimum = step(!poor);
        report(m_.current_cycle, true);
        if (m_.refinement_diverged != 0)
            return;
        const int n = m_.cycle_count;
        const bool first_apid_cycle = m_.apid_sets > 0 && m_.current_cycle == 1;
        if (m_.list_parameters == 1 ||
            ((m_.current_cycle == 1 || m_.current_cycle == n) && !first_apid_cycle))
            hooks_.parameter_listing(run_);
        if (m_.deck_mode == 2)
            hooks_.write_refined_deck(run_);

        if (m_.refinement_state != model::REFINEMENT_CYCLING || m_.current_cycle > n)
            break;
        const int correlation = std::abs(m_.correlation_mode);
        if (correlation != 0 &&
            (correlation >= 2 || (correlation == 1 && m_.current_cycle == n && m_.nr_mode == 0))) {
            if (ratio_phase())
                remember_no_correlation();
            else
                statistics_listing(1);
        }
        if (!minimum && (m_.no_conv_test != 0 || !converged()))
            continue;

        m_.printed_cycle = m_.current_cycle + 1;
        m_.refinement_state = model::REFINEMENT_CONVERGED;
        if (minimum)
            page::write_then_check(run_, 2, MINIMUM_REACHED);
        else
            page::write_then_check(run_, 2, CONVERGENCE_POSITIVE, m_.current_cycle);
        if (ratio_phase()) {
            if (std::abs(m_.correlation_mode) == 1 && m_.current_cycle != n)
                remember_no_correlation();
        } else {
            converged_flag_ = 1;
            statistics_listing(correlation_flag_);
            if (pending_ratio_cycles_ > 0) {
                switch_phase();
                continue;
            }
            if (std::abs(m_.correlation_mode) == 1 && m_.nr_mode == 0 && m_.current_cycle != n)
                statistics_listing(1);
        }
        if (m_.list_parameters == 0 && m_.current_cycle != 1 && m_.current_cycle != n)
            hooks_.parameter_listing(run_);
        recompute_residuals(m_);
        report(m_.printed_cycle);
        if (m_.apid_sets == 0 || m_.r_factor < APID_R_LIMIT)
            hooks_.distance_listing(run_);
        statistics_records();
        if (loop_ends_after_records())
            break;
    }

    // Newton-Raphson leaves no least-squares inverse to take the correlations from.
    if (m_.nr_mode != 0 && m_.correlation_mode != 0) {
        if (ratio_phase()) {
            remember_no_correlation();
        } else {
            const int nr_mode = m_.nr_mode;
            m_.nr_mode = 0;
            evaluate();
            if (!matrix_diverges()) {
                invert(run_);
                statistics_listing(1);
            }
            m_.nr_mode = nr_mode;
        }
    }
}

}  // namespace

void refine_cycles(Run& run, const CycleHooks& hooks)
{
    JobModel& m = run.model;
    m.refinement_diverged = 0;
    m.vanishing_distances = 0;
    // What the cycles change on their way, put back when a stop ends them, so that the
    // next set or job starts as it would have.
    const int nr_mode = m.nr_mode;
    const int cycle_count = m.cycle_count;
    const int const_ratio_cycles = m.const_ratio_cycles;
    const int nv = m.nv;
    try {
        CycleLoop loop(run, hooks);
        loop.run();
    } catch (const page::ProgramStop&) {
        m.nr_mode = nr_mode;
        m.cycle_count = cycle_count;
        m.const_ratio_cycles = const_ratio_cycles;
        m.nv = nv;
        m.refinement_state = model::REFINEMENT_CYCLING;
        throw;
    }
}

}  // namespace zor::refine
