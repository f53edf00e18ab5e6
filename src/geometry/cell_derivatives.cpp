// Derivatives of the metric tensor with respect to the cell parameters, by crystal class.
#include "geometry/cell_derivatives.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "geometry/metric_tensor.hpp"

namespace zor::geometry {
namespace {

using model::JobModel;
using model::Mat3;

// Element (i, j) of g, counted from 1.
void set_upper(Mat3& g, int i, int j, float v)
{
    g[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)] = v;
}

// The cases below fill only elements 12, 13 and 23 off the diagonal, so this must run after them
// to make each matrix symmetric.
void copy_upper_to_lower(Mat3& g)
{
    g[1][0] = g[0][1];
    g[2][0] = g[0][2];
    g[2][1] = g[1][2];
}

}  // namespace

// Differentiates g11 = a*a, g12 = a*b*cos(gamma), g13 = a*c*cos(beta), g23 = b*c*cos(alpha) and so
// on by hand, after putting in the equalities of the class. Parameters run a, b, c, alpha, beta,
// gamma, and the angle derivatives are per radian.
void cell_derivatives(JobModel& m)
{
    // Each case writes only its nonzero elements, so both tables must start at zero; the second
    // derivatives stay zero after the early return.
    m.cell_dg = {};
    m.cell_d2g = {};
    const auto [a, b, c, sa, ca, sb, cb, sg, cg] = cell_trigonometry(m);
    // Any value outside 2 to 4 is handled as the general class with six free parameters.
    const int crystal_class = m.crystal_class >= 2 && m.crystal_class <= 4 ? m.crystal_class : 1;

    std::array<Mat3, 6>& dg = m.cell_dg;
    switch (crystal_class) {
    case 2:
        set_upper(dg[0], 1, 1, 2.0f * a);
        set_upper(dg[0], 2, 2, 2.0f * a);
        // With b tied to a, g12 is a*a*cos(gamma); at gamma = 120 degrees this gives -a. The slots
        // of b and gamma stay zero.
        set_upper(dg[0], 1, 2, 2.0f * a * cg);
        set_upper(dg[2], 3, 3, 2.0f * c);
        break;
    case 3:
        for (int i = 1; i <= 3; ++i)
            set_upper(dg[0], i, i, 2.0f * a);
        set_upper(dg[0], 1, 2, 2.0f * a * ca);
        set_upper(dg[0], 1, 3, 2.0f * a * ca);
        set_upper(dg[0], 2, 3, 2.0f * a * ca);
        // One angle serves all three off-diagonal elements, so its whole effect goes into the
        // alpha slot.
        set_upper(dg[3], 1, 2, -a * a * sa);
        set_upper(dg[3], 1, 3, -a * a * sa);
        set_upper(dg[3], 2, 3, -a * a * sa);
        break;
    case 4:
        for (int i = 1; i <= 3; ++i)
            set_upper(dg[0], i, i, 2.0f * a);
        break;
    default:
        set_upper(dg[0], 1, 1, 2.0f * a);
        set_upper(dg[0], 1, 2, b * cg);
        set_upper(dg[0], 1, 3, c * cb);
        set_upper(dg[1], 1, 2, a * cg);
        set_upper(dg[1], 2, 2, 2.0f * b);
        set_upper(dg[1], 2, 3, c * ca);
        set_upper(dg[2], 1, 3, a * cb);
        set_upper(dg[2], 2, 3, b * ca);
        set_upper(dg[2], 3, 3, 2.0f * c);
        set_upper(dg[3], 2, 3, -b * c * sa);
        set_upper(dg[4], 1, 3, -a * c * sb);
        set_upper(dg[5], 1, 2, -a * b * sg);
        break;
    }
    for (Mat3& g : dg)
        copy_upper_to_lower(g);

    // A delayed Newton-Raphson start switches the mode on only inside the normal equations,
    // after this has run: its second derivatives must be there in that pass already.
    if (m.nr_mode == 0 && m.nr_start_cycle == 0)
        return;
    auto& d2 = m.cell_d2g;
    // Mixed derivatives do not depend on the order, so each is stored under (p, q) and (q, p).
    // Here p and q count from 1: parameter 4 is dg[3] above.
    auto both = [&](int p, int q, int i, int j, float v) {
        set_upper(d2[static_cast<std::size_t>(p - 1)][static_cast<std::size_t>(q - 1)], i, j, v);
        set_upper(d2[static_cast<std::size_t>(q - 1)][static_cast<std::size_t>(p - 1)], i, j, v);
    };
    switch (crystal_class) {
    case 2:
        both(1, 1, 1, 1, 2.0f);
        both(1, 1, 2, 2, 2.0f);
        both(1, 1, 1, 2, 2.0f * cg);
        both(3, 3, 3, 3, 2.0f);
        break;
    case 3:
        for (int i = 1; i <= 3; ++i)
            both(1, 1, i, i, 2.0f);
        for (const auto& [i, j] : {std::pair{1, 2}, std::pair{1, 3}, std::pair{2, 3}}) {
            both(1, 1, i, j, 2.0f * ca);
            // The a derivative 2a*cos(alpha) differentiated once more, by alpha.
            both(1, 4, i, j, -2.0f * a * sa);
            both(4, 4, i, j, -a * a * ca);
        }
        break;
    case 4:
        for (int i = 1; i <= 3; ++i)
            both(1, 1, i, i, 2.0f);
        break;
    default:
        both(1, 1, 1, 1, 2.0f);
        both(2, 2, 2, 2, 2.0f);
        both(3, 3, 3, 3, 2.0f);
        // Unlike in class 2, a and b vary separately here, so g12 has a mixed a-b term but no
        // second derivative in a alone.
        both(1, 2, 1, 2, cg);
        both(1, 3, 1, 3, cb);
        both(2, 3, 2, 3, ca);
        both(1, 5, 1, 3, -c * sb);
        both(3, 5, 1, 3, -a * sb);
        both(1, 6, 1, 2, -b * sg);
        both(2, 6, 1, 2, -a * sg);
        both(2, 4, 2, 3, -c * sa);
        both(3, 4, 2, 3, -b * sa);
        both(4, 4, 2, 3, -b * c * ca);
        both(5, 5, 1, 3, -a * c * cb);
        both(6, 6, 1, 2, -a * b * cg);
        break;
    }
    for (auto& row : d2)
        for (Mat3& g : row)
            copy_upper_to_lower(g);
}

}  // namespace zor::geometry
