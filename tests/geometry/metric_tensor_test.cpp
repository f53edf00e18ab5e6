// Metric tensor, cell volume, Cartesian frame and the edge-length ranking of the axes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "geometry/metric_tensor.hpp"

namespace zor::geometry {
namespace {

using model::DEG_TO_RAD;
using model::IVec3;
using model::JobModel;

std::unique_ptr<JobModel> cell_model(float a, float b, float c, float alpha, float beta,
                                     float gamma)
{
    auto m = std::make_unique<JobModel>();
    m->cell = {a, b, c, alpha * DEG_TO_RAD, beta * DEG_TO_RAD, gamma * DEG_TO_RAD};
    return m;
}

// cos(90 degrees) in single precision is about -4.4e-8, so "zero" elements are a few ulps of
// a squared edge away from 0.
constexpr float ROUNDING = 1.0e-5f;

TEST(MetricTensor, CubicCellIsDiagonal)
{
    auto m = cell_model(7.5f, 7.5f, 7.5f, 90.0f, 90.0f, 90.0f);
    build_metric_tensor(*m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (i == j)
                EXPECT_EQ(m->metric_tensor[i][j], 56.25f);
            else
                EXPECT_NEAR(m->metric_tensor[i][j], 0.0f, ROUNDING);
        }

    prepare_cell_frame(*m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m->ortho_matrix[i][j], i == j ? 7.5f : 0.0f, ROUNDING);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(m->face_spacings[i], 7.5f, ROUNDING);
    EXPECT_EQ(m->axis_order, (IVec3{1, 2, 3}));
}

TEST(MetricTensor, HexagonalCellCouplesAAndB)
{
    auto m = cell_model(5.0f, 5.0f, 8.0f, 90.0f, 90.0f, 120.0f);
    build_metric_tensor(*m);
    const model::Mat3& g = m->metric_tensor;
    EXPECT_EQ(g[0][0], 25.0f);
    EXPECT_EQ(g[1][1], 25.0f);
    EXPECT_EQ(g[2][2], 64.0f);
    EXPECT_NEAR(g[0][1], -12.5f, ROUNDING);
    EXPECT_EQ(g[1][0], g[0][1]);
    EXPECT_EQ(g[2][0], g[0][2]);
    EXPECT_EQ(g[2][1], g[1][2]);

    // (1, 1, 0) through the full double sum: 25 + 25 - 2 * 12.5.
    float sq = 0.0f;
    const model::Vec3 u{1.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sq += g[i][j] * u[i] * u[j];
    EXPECT_NEAR(sq, 25.0f, ROUNDING);

    prepare_cell_frame(*m);
    EXPECT_EQ(m->axis_order, (IVec3{2, 3, 1}));
}

TEST(CellVolume, TakesAnglesInDegrees)
{
    EXPECT_NEAR(cell_volume(10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f), 1000.0f, 1.0e-3f);
    // Hexagonal: a*a*sin(120)*c.
    EXPECT_NEAR(cell_volume(5.0f, 5.0f, 8.0f, 90.0f, 90.0f, 120.0f), 173.20508f, 1.0e-3f);
}

// The frame must reproduce the metric (M^T M = G) and the volume (det M), and the spacing of
// each set of planes is the volume over the area of the face spanned by the other two edges.
TEST(CellFrame, TriclinicFrameReproducesMetricAndSpacings)
{
    auto m = cell_model(9.1f, 10.3f, 7.7f, 82.0f, 103.5f, 111.2f);
    build_metric_tensor(*m);
    prepare_cell_frame(*m);
    const model::Mat3& o = m->ortho_matrix;
    EXPECT_EQ(o[0][1], 0.0f);
    EXPECT_EQ(o[0][2], 0.0f);
    EXPECT_EQ(o[1][2], 0.0f);
    EXPECT_EQ(o[2][2], 7.7f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float dot = 0.0f;
            for (int k = 0; k < 3; ++k)
                dot += o[k][i] * o[k][j];
            SCOPED_TRACE(::testing::Message() << "G" << i + 1 << j + 1);
            EXPECT_NEAR(dot, m->metric_tensor[i][j], 1.0e-3f);
        }

    const float v = o[0][0] * o[1][1] * o[2][2];
    EXPECT_NEAR(v, cell_volume(9.1f, 10.3f, 7.7f, 82.0f, 103.5f, 111.2f), 0.05f);
    EXPECT_NEAR(m->face_spacings[0], v / (10.3f * 7.7f * std::sin(m->cell[3])), 1.0e-4f);
    EXPECT_NEAR(m->face_spacings[1], v / (9.1f * 7.7f * std::sin(m->cell[4])), 1.0e-4f);
    EXPECT_NEAR(m->face_spacings[2], v / (9.1f * 10.3f * std::sin(m->cell[5])), 1.0e-4f);
    // The X component of a is the (100) spacing itself: X is perpendicular to b and c.
    EXPECT_NEAR(m->face_spacings[0], o[0][0], 1.0e-4f);
    EXPECT_EQ(m->axis_order, (IVec3{2, 1, 3}));
}

TEST(CellFrame, AxisRanksBreakTiesInAxisOrder)
{
    // Values that the nudges of 0.0002 on a and 0.0001 on b make equal to another edge.
    const float a_nudged = 5.0f + 0.0002f;
    const float b_nudged = 5.0f + 0.0001f;
    struct Case {
        const char* what;
        float a, b, c;
        IVec3 ranks;
    };
    const Case CASES[] = {
        {"a = b = c", 5.0f, 5.0f, 5.0f, {1, 2, 3}},
        {"a = b > c", 6.0f, 6.0f, 5.0f, {1, 2, 3}},
        {"a = b < c", 5.0f, 5.0f, 6.0f, {2, 3, 1}},
        {"b = c < a", 6.0f, 5.0f, 5.0f, {1, 2, 3}},
        {"a = c < b", 5.0f, 6.0f, 5.0f, {2, 1, 3}},
        {"a = c > b", 6.0f, 5.0f, 6.0f, {1, 3, 2}},
        {"b = c > a", 5.0f, 6.0f, 6.0f, {3, 1, 2}},
        {"all different", 6.0f, 5.0f, 7.0f, {2, 3, 1}},
        {"c equals the nudged a", 5.0f, 5.0f, a_nudged, {1, 3, 2}},
        {"a equals the nudged b", b_nudged, 5.0f, 5.0f, {1, 2, 3}},
        {"b equals the nudged a", 5.0f, a_nudged, 5.0f, {1, 2, 3}},
        {"nudges lost in rounding", 1.0e5f, 1.0e5f, 1.0e5f, {1, 2, 3}},
        {"a = b, nudge lost, c below", 1.0e5f, 1.0e5f, 5.0f, {1, 2, 3}},
    };
    for (const Case& k : CASES) {
        SCOPED_TRACE(k.what);
        auto m = cell_model(k.a, k.b, k.c, 90.0f, 90.0f, 90.0f);
        prepare_cell_frame(*m);
        EXPECT_EQ(m->axis_order, k.ranks);
        EXPECT_EQ(m->cell[0], k.a);  // the working copies never reach the cell
        EXPECT_EQ(m->cell[1], k.b);
    }
}

}  // namespace
}  // namespace zor::geometry
