// Interatomic distances and vector angles through the metric tensor.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "geometry/distance_angle.hpp"
#include "geometry/metric_tensor.hpp"

namespace zor::geometry {
namespace {

using model::DEG_TO_RAD;
using model::Vec3;

struct HexagonalCell : ::testing::Test {
    std::unique_ptr<model::JobModel> m = std::make_unique<model::JobModel>();
    void SetUp() override
    {
        m->cell = {5.0f, 5.0f, 8.0f, 90.0f * DEG_TO_RAD, 90.0f * DEG_TO_RAD, 120.0f * DEG_TO_RAD};
        build_metric_tensor(*m);
    }
};

TEST_F(HexagonalCell, DistanceUsesTheWholeMetric)
{
    m->atom_xyz[1] = {0.35f, 0.45f, 0.30f};
    m->atom_xyz[2] = {0.25f, 0.25f, 0.25f};
    // 25*0.01 + 25*0.04 + 64*0.0025 - 2*12.5*0.02 = 0.91
    EXPECT_NEAR(atom_distance(*m, 1, 2), std::sqrt(0.91f), 1.0e-5f);
    EXPECT_EQ(atom_distance(*m, 1, 2), atom_distance(*m, 2, 1));
}

TEST_F(HexagonalCell, DistanceNeverFoldsIntoTheCell)
{
    m->atom_xyz[3] = {0.1f, 0.2f, 0.3f};
    m->atom_xyz[4] = {1.1f, 0.2f, 0.3f};
    EXPECT_NEAR(atom_distance(*m, 3, 4), 5.0f, 1.0e-5f);
    // Working positions past the atoms in use are valid arguments.
    m->atom_xyz[model::MAX_ATOMS] = {0.1f, 0.2f, 1.3f};
    EXPECT_NEAR(atom_distance(*m, 3, model::MAX_ATOMS), 8.0f, 1.0e-5f);
}

TEST_F(HexagonalCell, AngleBetweenAxes)
{
    EXPECT_NEAR(vector_angle(*m, {1, 0, 0}, {0, 1, 0}, 5.0f, 5.0f), 120.0f, 1.0e-4f);
    EXPECT_NEAR(vector_angle(*m, {1, 0, 0}, {0, 0, 1}, 5.0f, 8.0f), 90.0f, 1.0e-4f);
    EXPECT_NEAR(vector_angle(*m, {1, 1, 0}, {1, 0, 0}, 5.0f, 5.0f), 60.0f, 1.0e-4f);
}

// Lengths a little short of the true ones push the cosine past 1: acos would give NaN.
TEST_F(HexagonalCell, CollinearVectorsClampToExactAngles)
{
    const Vec3 v{0.2f, 0.1f, 0.3f};
    const Vec3 minus_v{-0.2f, -0.1f, -0.3f};
    const float short_length = 2.0f;  // the true length is about 2.5
    EXPECT_EQ(vector_angle(*m, v, v, short_length, short_length), 0.0f);
    EXPECT_EQ(vector_angle(*m, v, minus_v, short_length, short_length), 180.0f);
}

TEST_F(HexagonalCell, ZeroLengthGivesZeroAngle)
{
    EXPECT_EQ(vector_angle(*m, {0, 0, 0}, {1, 0, 0}, 0.0f, 5.0f), 0.0f);
    EXPECT_EQ(vector_angle(*m, {1, 0, 0}, {1, 1, 0}, 5.0f, 0.0f), 0.0f);
}

}  // namespace
}  // namespace zor::geometry
