// Parameter shifts and the update of the dependent coordinates.
#include "refine/shifts.hpp"

#include <array>
#include <cmath>
#include <cstring>

#include "geometry/generation.hpp"
#include "geometry/metric_tensor.hpp"
#include "io/layout.hpp"
#include "page/pages.hpp"
#include "refine/normal_equations.hpp"

namespace zor::refine {
namespace {

using model::JobModel;

const io::Layout VARIABLE_DAMPING_USED{
    "(' VARIABLE DAMPING FACTOR IS USED FOR COORDINATE CHANGES.',' THE FACTOR APPLIED WAS ',"
    "F7.4)"};
const io::Layout SHIFTS_NOT_FINITE{
    "(/,/,' *** FATAL ERROR: THE SHIFTS OF CYCLE',I4,' ARE NOT FINITE. THE MODEL DIVERGES. ',"
    "'REFINEMENT IS TERMINATED')"};

// The restriction values from the changes of the refined coordinates since they were read;
// each hard restriction then sets its eliminated coordinate so that it holds exactly.
void update_restrictions(JobModel& m)
{
    for (int i = 1; i <= m.nlinres; ++i) {
        const int eliminated = m.r_hard[i] == 1 ? m.r_eliminated[i] : 0;
        float sum = 0.0f;
        for (int t = 1; t <= m.r_terms[i]; ++t) {
            if (t == eliminated)
                continue;
            // A term whose coordinate is no longer refined has no change to contribute.
            const int v = m.r_code[i][t];
            if (v < 1 || v > m.coord_var_count)
                continue;
            const int k = m.var_atom[v];
            const int c = m.var_kind[v] - 1;
            const float change = m.atom_xyz[k][c] - m.atom_xyz_input[k][c];
            sum = sum + m.r_coef[i][t] * change;
        }
        m.r_constant[i] = sum;
        if (eliminated == 0)
            continue;
        const model::CoordRef ref = model::coord_of_code(m.r_code[i][eliminated]);
        const int c = ref.coord - 1;
        m.atom_xyz[ref.atom][c] =
            m.atom_xyz_input[ref.atom][c] - m.r_constant[i] / m.r_coef[i][eliminated];
        m.r_constant[i] = 0.0f;
    }
}

// Each component is replaced in turn and the later ones use the components already
// replaced.
void place_on_special_positions(JobModel& m)
{
    for (int k = 1; k <= m.atom_count; ++k) {
        if (m.coord_map_flag[k] == 0)
            continue;
        model::Vec3& x = m.atom_xyz[k];
        const model::Mat3& r = m.coord_map[k];
        const model::Vec3& t = m.atom_shift[k];
        for (int c = 0; c < 3; ++c)
            x[c] = r[c][0] * x[0] + r[c][1] * x[1] + r[c][2] * x[2] + t[c];
    }
}

// shift_i = sum over k = 1..NV of A(i, k) v_k, in increasing k, the upper triangle standing
// for the lower. Four sums run side by side, each in its own order: for k below the first of
// the four, their elements (k, i..i+3) are neighbours in row k and are taken as one.
void shifts_from_inverse(JobModel& m)
{
    const int nv = m.nv;
    model::PackedSymmetric& a = m.normal_matrix;
    if (nv == 0)
        return;
    const float* const v = &m.normal_vector[1];  // v[k - 1] is v_k
    static_cast<void>(m.normal_vector[nv]);       // ... up to v_NV, inside the table
    // A(i, k), either half.
    auto element = [&](int i, int k) { return i <= k ? a.at(i, k) : a.at(k, i); };
    int i = 1;
    for (; i + 3 <= nv; i += 4) {
        using Four = float __attribute__((vector_size(16)));
        Four sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 1; k < i; ++k) {
            Four column;
            std::memcpy(&column, a.row(k, i), sizeof column);
            const float vk = v[k - 1];
            const Four vv = {vk, vk, vk, vk};
            sum = sum + column * vv;
        }
        std::array<float, 4> s{sum[0], sum[1], sum[2], sum[3]};
        std::array<const float*, 4> r{};  // r[q][k - i - q] is (i + q, k)
        for (int q = 0; q < 4; ++q) {
            r[q] = a.row(i + q, i + q);
            for (int k = i; k < i + 4; ++k)
                s[q] += element(i + q, k) * v[k - 1];
        }
        for (int k = i + 4; k <= nv; ++k) {
            const float vk = v[k - 1];
            s[0] += r[0][k - i] * vk;
            s[1] += r[1][k - i - 1] * vk;
            s[2] += r[2][k - i - 2] * vk;
            s[3] += r[3][k - i - 3] * vk;
        }
        for (int q = 0; q < 4; ++q)
            m.shifts[i + q] = s[q];
    }
    for (; i <= nv; ++i) {
        float sum = 0.0f;
        for (int k = 1; k <= nv; ++k)
            sum += element(i, k) * v[k - 1];
        m.shifts[i] = sum;
    }
}

}  // namespace

void update_dependent_coordinates(JobModel& m)
{
    if (m.nlinres > 0)
        update_restrictions(m);
    place_on_special_positions(m);
    geometry::update_generated_atoms(m);
}

bool compute_shifts(JobModel& m)
{
    const int nv = m.nv;
    shifts_from_inverse(m);

    // Coordinates, cell, prescribed distances; a factor below 0.001 means undamped.
    const int first[3] = {1, m.coord_var_count + 1, m.model_var_count + 1};
    const int last[3] = {m.coord_var_count, m.model_var_count, nv};
    for (int group = 0; group < 3; ++group) {
        const float factor = m.damping[static_cast<std::size_t>(group)];
        if (factor < 0.001f)
            continue;
        for (int i = first[group]; i <= last[group]; ++i)
            m.shifts[i] = m.shifts[i] * factor;
    }
    for (int i = 1; i <= nv; ++i)
        if (!std::isfinite(m.shifts[i]))
            return false;
    return true;
}

void apply_shifts(Run& run)
{
    JobModel& m = run.model;
    // A diverging model: the cycle changes nothing, and the refinement ends.
    if (!compute_shifts(m)) {
        m.refinement_diverged = 1;
        page::write_then_check(run, 3, SHIFTS_NOT_FINITE, m.current_cycle);
        return;
    }
    step_model(run);
}

void step_model(Run& run)
{
    JobModel& m = run.model;
    m.lambda = 1.0f;
    if (m.variable_damping > 0) {
        recompute_residuals(m);
        m.rho_before = m.rho;
    }
    if (m.coord_var_count > 0)
        for (int k = 1; k <= m.atom_count; ++k)
            m.x_old[k] = m.atom_xyz[k];
    if (m.refine_cell == 1)
        m.cell_old = m.cell;
    const bool ratio = m.const_ratio_cycles == 1;
    if (ratio)
        for (int k = 1; k <= m.do_count; ++k)
            m.do_old[k] = m.do_value[k];

    for (int it = 0;;) {
        if (m.coord_var_count > 0) {
            for (int v = 1; v <= m.coord_var_count; ++v) {
                const int k = m.var_atom[v];
                const int c = m.var_kind[v] - 1;
                m.atom_xyz[k][c] = m.x_old[k][c] + m.lambda * m.shifts[v];
            }
            if (m.nlinres > 0)
                update_restrictions(m);
            place_on_special_positions(m);
            // Each generated atom's coordinates of the previous try are kept in x_old.
            for (int g = 1; g <= m.generation_count; ++g)
                m.x_old[m.gen_atom[g]] = m.atom_xyz[m.gen_atom[g]];
            geometry::update_generated_atoms(m);
        }
        if (m.refine_cell == 1) {
            for (int cv = 1; cv <= m.cell_var_count; ++cv) {
                const int param = m.cell_var_param[static_cast<std::size_t>(cv - 1)];
                const std::size_t p = static_cast<std::size_t>(param - 1);
                m.cell[p] = m.cell_old[p] + m.lambda * m.shifts[m.coord_var_count + cv];
            }
            switch (m.crystal_class) {
            case 1:
                break;
            case 3:
                m.cell[1] = m.cell[0];
                m.cell[2] = m.cell[0];
                m.cell[4] = m.cell[3];
                m.cell[5] = m.cell[3];
                break;
            case 4:
                m.cell[1] = m.cell[0];
                m.cell[2] = m.cell[0];
                break;
            default:
                m.cell[1] = m.cell[0];
                break;
            }
            // The residuals of the damping, and every listing until the next cycle, must
            // see the metric of the shifted cell.
            geometry::build_metric_tensor(m);
        }
        if (ratio)
            for (int k = 1; k <= m.do_count; ++k) {
                const int p = m.do_variable[k];
                if (p != 0)
                    m.do_value[k] =
                        m.do_old[k] + m.lambda * m.do_ratio[k] * m.shifts[m.model_var_count + p];
            }

        ++it;
        if (it > m.variable_damping)
            break;
        recompute_residuals(m);
        if (m.rho <= m.rho_before)
            break;
        m.lambda = m.lambda * 0.5f;
    }

    if (m.lambda < 1.0f)
        page::write_then_check(run, 2, VARIABLE_DAMPING_USED, m.lambda);
}

}  // namespace zor::refine
