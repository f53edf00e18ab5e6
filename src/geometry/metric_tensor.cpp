// Metric tensor, cell volume and the Cartesian frame used by the symmetry generation.
#include "geometry/metric_tensor.hpp"

#include <cmath>

#include "geometry/cell_derivatives.hpp"

namespace zor::geometry {

using model::DEG_TO_RAD;

CellTrigonometry cell_trigonometry(const model::JobModel& m)
{
    return {m.cell[0],           m.cell[1],           m.cell[2],
            std::sin(m.cell[3]), std::cos(m.cell[3]), std::sin(m.cell[4]),
            std::cos(m.cell[4]), std::sin(m.cell[5]), std::cos(m.cell[5])};
}

void build_metric_tensor(model::JobModel& m)
{
    const auto [a, b, c, sa, cos_alpha, sb, cos_beta, sg, cos_gamma] = cell_trigonometry(m);

    model::Mat3& g = m.metric_tensor;
    g[0][0] = a * a;
    g[1][1] = b * b;
    g[2][2] = c * c;
    g[0][1] = a * b * cos_gamma;
    g[0][2] = a * c * cos_beta;
    g[1][2] = b * c * cos_alpha;
    g[1][0] = g[0][1];
    g[2][0] = g[0][2];
    g[2][1] = g[1][2];
    if (m.refine_cell != 0)
        cell_derivatives(m);
}

float cell_volume(float a, float b, float c, float alpha, float beta, float gamma)
{
    const float ca = std::cos(alpha * DEG_TO_RAD);
    const float cb = std::cos(beta * DEG_TO_RAD);
    const float cg = std::cos(gamma * DEG_TO_RAD);
    return a * b * c * std::sqrt(1.0f + 2.0f * ca * cb * cg - ca * ca - cb * cb - cg * cg);
}

void prepare_cell_frame(model::JobModel& m)
{
    const auto [a, b, c, sa, ca, sb, cb, sg, cg] = cell_trigonometry(m);

    // gamma* is the angle between the reciprocal axes a* and b*.
    const float cos_gamma_star = (ca * cb - cg) / (sa * sb);
    const float sin_gamma_star = std::sqrt(1.0f - cos_gamma_star * cos_gamma_star);

    // Z along c, b in the Y-Z plane, X perpendicular to both.
    model::Mat3& o = m.ortho_matrix;
    o = {};
    o[0][0] = a * sb * sin_gamma_star;
    o[1][0] = -a * sb * cos_gamma_star;
    o[1][1] = b * sa;
    o[2][0] = a * cb;
    o[2][1] = b * ca;
    o[2][2] = c;

    const float v = a * b * c * std::sqrt(1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg);
    m.face_spacings[0] = v / (b * c * sa);
    m.face_spacings[1] = v / (a * c * sb);
    m.face_spacings[2] = v / (a * b * sg);

    // Equal edges are nudged apart so that they rank a before b before c; an edge that the
    // nudge makes equal to another exactly still ranks in axis order, so the ranks are
    // always a permutation of 1, 2, 3.
    model::Vec3 w{a, b, c};
    if (a == b || a == c)
        w[0] = a + 0.0002f;
    if (b == c)
        w[1] = b + 0.0001f;
    for (int i = 0; i < 3; ++i) {
        int rank = 1;
        for (int j = 0; j < 3; ++j)
            if (w[j] > w[i] || (w[j] == w[i] && j < i))
                ++rank;
        m.axis_order[i] = rank;
    }
}

}  // namespace zor::geometry
