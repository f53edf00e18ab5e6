// Observation equations of the prescribed distances and soft restrictions, summed into the
// packed normal matrix and vector; the agreement statistics R, SIGMA and RHO.
#include "refine/normal_equations.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "geometry/distance_angle.hpp"
#include "io/layout.hpp"
#include "page/pages.hpp"
#include "model/mat3.hpp"

namespace zor::refine {
namespace {

using model::JobModel;
using model::Mat3;
using model::Vec3;

// Turns the current model into one linear system for the parameter shifts. For each distance the
// code takes D through the metric tensor and the residual r = DO - D, gathers in a VariableList
// the derivative of D by each variable it depends on, and adds their products to the packed matrix
// and vector. Soft restrictions follow the distances, and variables left without a usable diagonal
// are neutralized last. Cell terms read cell_dg and cell_d2g, so cell_derivatives must have run
// for the current cell before such a pass. recompute_residuals refreshes D, r and RHO and leaves
// the system as it is.
const io::Layout VANISHING_DISTANCE{"(/,/,'***WARNING: D**2(',I4,')=',F10.4)"};
const io::Layout FORCED_INVARIANT{
    "(/,/,'***VARIABLE',I4,TR1,'CAUSES THE MATRIX TO BE SINGULAR OR DEGENERATE.FORCED "
    "INVARIANT')"};

// Compared with D**2, not D: a distance below about 3.2E-8 counts as vanishing.
inline constexpr float VANISHING_D2 = 1.0E-15f;
inline constexpr float SINGULAR_DIAGONAL = 1.0E-8f;

// Variables of one distance: each coordinate of the two source atoms brings its own variable
// or, when a hard restriction eliminates it, the variables of the restriction's other terms;
// the cell variables follow. Sized for six eliminated coordinates of full restrictions.
inline constexpr int MAX_LISTED = 6 * model::MAX_TERMS + 6;

// Entries 0..count-1 are written as they are listed, before they are read: the arrays are
// not cleared when the list is made.
struct VariableList {
    int count = 0;
    std::array<int, MAX_LISTED> var;
    std::array<Vec3, MAX_LISTED> d1;        // derivative of the coordinates of s1
    std::array<Vec3, MAX_LISTED> d2;        // ... and of s2
    std::array<Vec3, MAX_LISTED> ddelta;    // derivative of the difference vector
    std::array<Vec3, MAX_LISTED> g_ddelta;  // the metric times ddelta, for Newton's terms
    std::array<float, MAX_LISTED> g;        // derivative of the distance
    std::array<int, MAX_LISTED> cell_param;  // 1..6 for a cell variable, 0 otherwise
    // Element (i, j), i <= j, of the packed matrix is slot start(i) + j + 1: each listed
    // variable's start, taken once.
    std::array<int, MAX_LISTED> start;

    // 1 + the list position of each variable listed, 0 for one not listed: a variable is
    // found without a search. Emptied entry by entry at clear().
    std::array<int, model::MAX_VARIABLES + 1> listed{};

    void clear()
    {
        for (int l = 0; l < count; ++l)
            listed[static_cast<std::size_t>(var[static_cast<std::size_t>(l)])] = 0;
        count = 0;
    }

    // Variables are 1..nv: the matrix loops index by them unchecked.
    int nv = 0;

    int find_or_add(int v)
    {
        if (v < 1 || v > nv)
            throw std::out_of_range("variable " + std::to_string(v) + " outside 1.." +
                                    std::to_string(nv));
        int& at = listed[static_cast<std::size_t>(v)];
        if (at != 0)
            return at - 1;
        at = count + 1;
        const std::size_t l = static_cast<std::size_t>(count);
        var[l] = v;
        const unsigned u = static_cast<unsigned>(v);
        start[l] = nv * v - static_cast<int>(u * (u - 1) / 2) - 1;
        d1[l] = {};
        d2[l] = {};
        ddelta[l] = {};
        g[l] = 0.0f;
        cell_param[l] = 0;
        return count++;
    }
};

// The hard restriction whose eliminated term is coordinate c (1..3) of atom k, or 0.
int eliminating_restriction(const JobModel& m, int k, int c)
{
    const int code = model::coord_code(k, c);
    // The eliminated position is tested for 0 before it serves as a subscript, and the first
    // restriction that matches is taken.
    for (int i = 1; i <= m.nlinres; ++i)
        if (m.r_hard[i] == 1 && m.r_eliminated[i] != 0 && m.r_code[i][m.r_eliminated[i]] == code)
            return i;
    return 0;
}

// Adds the variables that coordinates of atom k depend on to the list, with the derivative
// of each coordinate in `d` (d1 or d2 of the list).
template <class Member>
void add_atom_variables(const JobModel& m, int k, VariableList& list, Member d)
{
    const auto& status = m.atom_status[k];
    const model::IVec3& own_var = m.var_of_coord[k];
    for (int c = 1; c <= 3; ++c) {
        const std::size_t ci = static_cast<std::size_t>(c - 1);
        if (status[ci] == model::STATUS_RESTRICTED) {
            const int i = eliminating_restriction(m, k, c);
            if (i != 0) {
                const int e = m.r_eliminated[i];
                for (int t = 1; t <= m.r_terms[i]; ++t) {
                    const int v = m.r_code[i][t];
                    if (t == e || v < 1 || v > m.coord_var_count)
                        continue;
                    const int l = list.find_or_add(v);
                    (list.*d)[static_cast<std::size_t>(l)][ci] += -m.r_coef[i][t] / m.r_coef[i][e];
                }
            }
        }
        const int own = own_var[ci];
        if (own != 0) {
            const int l = list.find_or_add(own);
            (list.*d)[static_cast<std::size_t>(l)][ci] = 1.0f;
        }
    }
}

float dot(const Vec3& u, const Vec3& v)
{
    float s = 0.0f;
    for (std::size_t i = 0; i < 3; ++i)
        s += u[i] * v[i];
    return s;
}

// Sum over all nine elements of m_ij * p_ij.
float contract(const Mat3& g, const Mat3& p)
{
    float s = 0.0f;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            s += g[i][j] * p[i][j];
    return s;
}

// Adds to element (u, v) of the packed matrix in whichever order the two come.
void add_element(model::PackedSymmetric& a, int u, int v, float x)
{
    if (u <= v)
        a.at(u, v) += x;
    else
        a.at(v, u) += x;
}

// S is divided by the weighted sum of DO**2 for R and by M - NV for SIGMA: S = 0.02 with 12
// distances and 4 variables gives sqrt(0.02 / 8) = 0.05. With M = NV the divisor is zero, and with
// fewer distances than variables a negative number goes under the root, so SIGMA is then not
// finite.
void sigma_and_r(JobModel& m, float s)
{
    m.r_factor = std::sqrt(s) / std::sqrt(m.sum_wdo_sq);
    m.sigma = std::sqrt(s) / std::sqrt(static_cast<float>(m.distance_count - m.nv));
}

}  // namespace

void normal_equations(Run& run)
{
    JobModel& m = run.model;
    if (m.nr_start_cycle != 0)
        m.nr_mode = m.nr_start_cycle < m.current_cycle ? 1 : 0;

    const int nv = m.nv;
    model::PackedSymmetric& a = m.normal_matrix;
    a.nv = nv;
    if (nv > 0) {
        std::fill(&a.slot[1], &a.slot[nv * (nv + 3) / 2] + 1, 0.0f);
        std::fill(&m.normal_vector[1], &m.normal_vector[nv] + 1, 0.0f);
    }
    float s = 0.0f;
    m.vanishing_distances = 0;
    m.matrix_not_finite = 0;

    const bool newton = m.nr_mode == 1;
    const bool cell = m.refine_cell == 1 && m.cell_var_count > 0;
    const bool ratio = m.const_ratio_cycles == 1;
    const Mat3& g = m.metric_tensor;
    VariableList list;
    list.nv = nv;
    // Every listed variable is 1..NV, and the slots 1..NV(NV+3)/2 of the packed matrix are
    // checked by the fill above: the loops below index them unchecked, from 0.
    float* const matrix = nv > 0 ? &a.slot[1] : nullptr;
    float* const vector = nv > 0 ? &m.normal_vector[1] : nullptr;

    for (int k = 1; k <= m.distance_count; ++k) {
        const int a1 = m.dist_atom1[k];
        const int a2 = m.dist_atom2[k];
        const Vec3 delta = model::difference(m.atom_xyz[a1], m.atom_xyz[a2]);
        Mat3 p{};
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                p[i][j] = delta[i] * delta[j];
        const Vec3 g_delta = model::mat_vec(g, delta);
        // The equations take D from the products P_ij, as their cell derivatives do.
        const float d2 = contract(g, p);

        const int dov = m.dist_do[k];
        const float w = m.dist_weight[k];
        // A vanishing distance has no direction: it counts in S, but nothing is divided by
        // its D in this cycle.
        if (d2 < VANISHING_D2) {
            page::write(run, VANISHING_DISTANCE, k, d2);
            if (m.do_value[dov] != 0.0f)
                ++m.vanishing_distances;
            const float d = d2 > 0.0f ? std::sqrt(d2) : 0.0f;
            const float r = m.do_value[dov] - d;
            m.dist_computed[k] = d;
            m.dist_residual[k] = r;
            s = s + w * (r * r);
            continue;
        }
        const float d = std::sqrt(d2);
        const float r = m.do_value[dov] - d;
        m.dist_computed[k] = d;
        m.dist_residual[k] = r;
        s = s + w * (r * r);

        list.clear();
        const int sym = m.dist_symmetry[k];
        if (m.coord_var_count > 0) {
            add_atom_variables(m, m.dist_source1[k], list, &VariableList::d1);
            if (sym <= 0)
                add_atom_variables(m, m.dist_source2[k], list, &VariableList::d2);
            for (int l = 0; l < list.count; ++l) {
                const std::size_t li = static_cast<std::size_t>(l);
                Vec3& dd = list.ddelta[li];
                if (sym > 0) {
                    dd = model::mat_vec(m.symsig[sym], list.d1[li]);
                } else if (sym == 0) {
                    for (std::size_t c = 0; c < 3; ++c)
                        dd[c] = list.d1[li][c] - list.d2[li][c];
                } else {
                    const Vec3 t1 = model::mat_vec(m.coord_map[a1], list.d1[li]);
                    const Vec3 t2 = model::mat_vec(m.coord_map[a2], list.d2[li]);
                    for (std::size_t c = 0; c < 3; ++c)
                        dd[c] = t1[c] - t2[c];
                }
                list.g[li] = dot(g_delta, dd) / d;
                if (newton)
                    list.g_ddelta[li] = model::mat_vec(g, dd);
            }
        }
        // Each cell derivative of the metric times the difference vector, for Newton's mixed
        // terms.
        std::array<Vec3, 6> dg_delta{};
        if (newton && cell)
            for (int cv = 1; cv <= m.cell_var_count; ++cv) {
                const std::size_t param =
                    static_cast<std::size_t>(m.cell_var_param[static_cast<std::size_t>(cv - 1)]);
                dg_delta[param - 1] = model::mat_vec(m.cell_dg[param - 1], delta);
            }
        if (cell)
            for (int cv = 1; cv <= m.cell_var_count; ++cv) {
                const int param = m.cell_var_param[static_cast<std::size_t>(cv - 1)];
                const int l = list.find_or_add(m.coord_var_count + cv);
                const std::size_t li = static_cast<std::size_t>(l);
                list.cell_param[li] = param;
                list.g[li] = 0.5f * contract(m.cell_dg[static_cast<std::size_t>(param - 1)], p) / d;
            }

        const float two_w = 2.0f * w;
        const float two_w_r = two_w * r;
        const int count = list.count;
        for (int l = 0; l < count; ++l) {
            const std::size_t li = static_cast<std::size_t>(l);
            vector[list.var[li] - 1] += two_w_r * list.g[li];
        }
        for (int lu = 0; lu < count; ++lu) {
            const std::size_t u = static_cast<std::size_t>(lu);
            const int var_u = list.var[u];
            const int start_u = list.start[u];
            const auto add = [&](std::size_t v, float term) {
                const int var_v = list.var[v];
                matrix[var_u <= var_v ? start_u + var_v : list.start[v] + var_u] += term;
            };
            if (!newton) {
                const float two_w_g = two_w * list.g[u];
                for (int lv = lu; lv < count; ++lv) {
                    const std::size_t v = static_cast<std::size_t>(lv);
                    add(v, two_w_g * list.g[v]);
                }
                continue;
            }
            for (int lv = lu; lv < count; ++lv) {
                const std::size_t v = static_cast<std::size_t>(lv);
                const int pu = list.cell_param[u];
                const int pv = list.cell_param[v];
                float second;
                if (pu == 0 && pv == 0) {
                    second = dot(list.ddelta[u], list.g_ddelta[v]);
                } else if (pu != 0 && pv != 0) {
                    second = 0.5f * contract(m.cell_d2g[static_cast<std::size_t>(pu - 1)]
                                                       [static_cast<std::size_t>(pv - 1)],
                                             p);
                } else {
                    // Cell and coordinate: the exact mixed second derivative.
                    const int param = pu != 0 ? pu : pv;
                    const Vec3& dd = pu != 0 ? list.ddelta[v] : list.ddelta[u];
                    second = dot(dg_delta[static_cast<std::size_t>(param - 1)], dd);
                }
                const float h = (second - list.g[u] * list.g[v]) / d;
                add(v, two_w * (list.g[u] * list.g[v] - h * r));
            }
        }

        if (ratio) {
            const int pvar = m.do_variable[dov];
            if (pvar != 0) {
                const int pv = m.model_var_count + pvar;
                const float f = m.do_ratio[dov];
                m.normal_vector[pv] -= two_w * r * f;
                a.at(pv, pv) += two_w * (f * f);
                for (int l = 0; l < list.count; ++l) {
                    const std::size_t li = static_cast<std::size_t>(l);
                    add_element(a, list.var[li], pv, -(two_w * f * list.g[li]));
                }
            }
        }
    }

    sigma_and_r(m, s);

    for (int i = 1; i <= m.nlinres; ++i) {
        if (m.r_hard[i] == 1 || m.r_terms[i] == 0)
            continue;
        const float two_w = 2.0f * m.r_weight[i];
        for (int t = 1; t <= m.r_terms[i]; ++t) {
            const int vt = m.r_code[i][t];
            if (vt < 1 || vt > m.coord_var_count)
                continue;
            m.normal_vector[vt] -= two_w * m.r_coef[i][t] * m.r_constant[i];
            for (int u = t; u <= m.r_terms[i]; ++u) {
                const int vu = m.r_code[i][u];
                if (vu < 1 || vu > m.coord_var_count)
                    continue;
                add_element(a, vt, vu, two_w * m.r_coef[i][t] * m.r_coef[i][u]);
            }
        }
    }

    for (int i = 1; i <= nv; ++i) {
        // A diagonal that overflowed is no singular variable: the model runs away.
        if (!std::isfinite(a.at(i, i))) {
            m.matrix_not_finite = 1;
            continue;
        }
        if (std::fabs(a.at(i, i)) > SINGULAR_DIAGONAL)
            continue;
        m.normal_vector[i] = 0.0f;
        for (int j = 1; j <= nv; ++j)
            if (j < i)
                a.at(j, i) = 0.0f;
            else
                a.at(i, j) = 0.0f;
        a.at(i, i) = 1.0f;
        page::write(run, FORCED_INVARIANT, i);
    }
}

void recompute_residuals(JobModel& m)
{
    m.rho = 0.0f;
    for (int k = 1; k <= m.distance_count; ++k) {
        const float d = geometry::atom_distance(m, m.dist_atom1[k], m.dist_atom2[k]);
        const float r = m.do_value[m.dist_do[k]] - d;
        m.dist_computed[k] = d;
        m.dist_residual[k] = r;
        m.rho = m.rho + m.dist_weight[k] * (r * r);
    }
    if (!(m.refinement_state == model::REFINEMENT_CYCLING && m.current_cycle < m.cycle_count))
        sigma_and_r(m, m.rho);
    if (m.nlinres != m.nhard) {
        float conditions = 0.0f;
        for (int i = 1; i <= m.nlinres; ++i)
            if (m.r_hard[i] != 1)
                conditions = conditions + m.r_weight[i] * (m.r_constant[i] * m.r_constant[i]);
        m.rho = m.rho + conditions;
    }
}

}  // namespace zor::refine
