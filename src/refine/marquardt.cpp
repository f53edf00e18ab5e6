// Marquardt steps with take-back.
#include "refine/marquardt.hpp"

#include <algorithm>
#include <cmath>

#include "geometry/metric_tensor.hpp"
#include "model/valid_model.hpp"
#include "refine/invert.hpp"
#include "refine/normal_equations.hpp"
#include "refine/shifts.hpp"

namespace zor::refine {
namespace {

using model::JobModel;

// Below this 1 + lambda is 1 in single precision: a smaller factor steps the same and
// could not grow back from zero.
inline constexpr float MARQUARDT_FLOOR = 1.0E-7f;

int packed_size(int nv) { return nv * (nv + 3) / 2; }

void copy_matrix(const model::PackedSymmetric& from, model::PackedSymmetric& to)
{
    to.nv = from.nv;
    if (from.nv > 0)
        std::copy(&from.slot[1], &from.slot[packed_size(from.nv)] + 1, &to.slot[1]);
}

// Everything a step moves, to take it back whole.
struct ModelState {
    model::Table<model::Vec3, model::MAX_ATOMS> xyz;
    std::array<float, 6> cell{};
    model::Table<float, model::MAX_RESTRICTIONS> r_constant;
    model::Table<float, model::MAX_DISTANCES> do_value;

    explicit ModelState(const JobModel& m)
    {
        for (int n = 1; n <= m.total_atoms; ++n)
            xyz[n] = m.atom_xyz[n];
        cell = m.cell;
        for (int i = 1; i <= m.nlinres; ++i)
            r_constant[i] = m.r_constant[i];
        for (int k = 1; k <= m.do_count; ++k)
            do_value[k] = m.do_value[k];
    }

    void restore(JobModel& m) const
    {
        for (int n = 1; n <= m.total_atoms; ++n)
            m.atom_xyz[n] = xyz[n];
        if (m.cell != cell) {
            m.cell = cell;
            geometry::build_metric_tensor(m);
        }
        for (int i = 1; i <= m.nlinres; ++i)
            m.r_constant[i] = r_constant[i];
        for (int k = 1; k <= m.do_count; ++k)
            m.do_value[k] = do_value[k];
    }
};

MarquardtStep tries(Run& run)
{
    JobModel& m = run.model;
    recompute_residuals(m);
    const float sum_before = m.rho;
    const ModelState before(m);

    MarquardtStep step;
    for (int attempt = 1; attempt <= MARQUARDT_TRIES; ++attempt) {
        step.lambda = m.marquardt_lambda;
        if (attempt > 1)
            copy_matrix(m.kept_matrix, m.normal_matrix);
        const float scale = 1.0f + m.marquardt_lambda;
        for (int i = 1; i <= m.nv; ++i)
            m.normal_matrix.at(i, i) = m.normal_matrix.at(i, i) * scale;
        invert(run);
        if (compute_shifts(m)) {
            step_model(run);
            recompute_residuals(m);
            // A sum that is not a number is never lower; a model that is no structure (a
            // negative edge, say) is not kept either.
            if (m.rho <= sum_before && model::valid_model(m)) {
                m.marquardt_lambda = std::max(m.marquardt_lambda / 10.0f, MARQUARDT_FLOOR);
                return step;
            }
            before.restore(m);
        }
        ++step.taken_back;
        m.marquardt_lambda = m.marquardt_lambda * 10.0f;
    }

    // No step: the model is where the cycle found it, and nothing moved.
    step.minimum = true;
    for (int v = 1; v <= m.nv; ++v)
        m.shifts[v] = 0.0f;
    for (int n = 1; n <= m.total_atoms; ++n)
        m.x_old[n] = m.atom_xyz[n];
    m.cell_old = m.cell;
    m.lambda = 1.0f;
    recompute_residuals(m);
    return step;
}

}  // namespace

MarquardtStep marquardt_step(Run& run)
{
    JobModel& m = run.model;
    copy_matrix(m.normal_matrix, m.kept_matrix);
    // The sums of the tries are for the test alone: R and SIGMA stay those of the model the
    // cycle was built on, as its listings and esds take them.
    const float r_factor = m.r_factor;
    const float sigma = m.sigma;
    const MarquardtStep step = tries(run);
    m.r_factor = r_factor;
    m.sigma = sigma;
    return step;
}

void invert_unscaled(Run& run)
{
    copy_matrix(run.model.kept_matrix, run.model.normal_matrix);
    invert(run);
}

}  // namespace zor::refine
