// The 3 x 3 operations of symmetry operators and coordinate maps.
#include "model/mat3.hpp"

#include <gtest/gtest.h>

namespace zor::model {
namespace {

// A four-fold rotation about z and a mirror across x: they do not commute, so a product
// taken the wrong way round shows.
constexpr Mat3 FOURFOLD{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
constexpr Mat3 MIRROR{{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

TEST(Mat3, ProductActsWithItsRightFactorFirst)
{
    const Vec3 x{0.1f, 0.2f, 0.3f};
    const Vec3 t{0.5f, 0.0f, 0.25f};
    EXPECT_EQ(mat_vec(product(FOURFOLD, MIRROR), x), mat_vec(FOURFOLD, mat_vec(MIRROR, x)));
    EXPECT_NE(product(FOURFOLD, MIRROR), product(MIRROR, FOURFOLD));
    EXPECT_EQ(apply(FOURFOLD, x, t), (Vec3{0.5f - 0.2f, 0.1f, 0.3f + 0.25f}));
    EXPECT_EQ(determinant(FOURFOLD), 1.0f);
    EXPECT_EQ(determinant(product(FOURFOLD, MIRROR)), -1.0f);
    EXPECT_EQ(difference(FOURFOLD, IDENTITY)[0], (Vec3{-1, -1, 0}));
}

// With the metric of an oblique cell, u'Gv uses the off-diagonal elements both ways.
TEST(Mat3, MetricProductSumsAllNineElements)
{
    const Mat3 g{{{4, 1, 0}, {1, 9, 2}, {0, 2, 16}}};
    EXPECT_EQ(metric_product(g, {1, 0, 0}, {0, 1, 0}), 1.0f);
    EXPECT_EQ(metric_product(g, {1, 1, 1}, {1, 1, 1}), 35.0f);
    EXPECT_EQ(metric_product(g, {1, 2, 0}, {0, 0, 1}), 4.0f);
    EXPECT_EQ(frame_length_sq(FOURFOLD, {3, 4, 12}), 169.0f);
}

}  // namespace
}  // namespace zor::model
