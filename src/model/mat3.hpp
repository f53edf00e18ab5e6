// Three-vectors and 3 x 3 matrices of fractional coordinates and their few operations. Each
// sum is taken in one fixed order, left to right, so that the same quantity computed in two
// places is the same float.
#pragma once

#include <array>

namespace zor::model {

using Vec3 = std::array<float, 3>;
using Mat3 = std::array<Vec3, 3>;
using IVec3 = std::array<int, 3>;
using IMat3 = std::array<IVec3, 3>;

inline constexpr Mat3 IDENTITY{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};

// a - b, component by component.
inline Vec3 difference(const Vec3& a, const Vec3& b)
{
    Vec3 out{};
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
    return out;
}

inline Mat3 difference(const Mat3& a, const Mat3& b)
{
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = a[i][j] - b[i][j];
    return out;
}

// r x: row i is r(i,1) x(1) + r(i,2) x(2) + r(i,3) x(3).
inline Vec3 mat_vec(const Mat3& r, const Vec3& x)
{
    Vec3 out{};
    for (int i = 0; i < 3; ++i)
        out[i] = r[i][0] * x[0] + r[i][1] * x[1] + r[i][2] * x[2];
    return out;
}

// r x + t, the translation added last: a symmetry operator applied to a point.
inline Vec3 apply(const Mat3& r, const Vec3& x, const Vec3& t)
{
    Vec3 out{};
    for (int i = 0; i < 3; ++i)
        out[i] = r[i][0] * x[0] + r[i][1] * x[1] + r[i][2] * x[2] + t[i];
    return out;
}

// a b.
inline Mat3 product(const Mat3& a, const Mat3& b)
{
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            out[i][k] = a[i][0] * b[0][k] + a[i][1] * b[1][k] + a[i][2] * b[2][k];
    return out;
}

// Expanded along the first row.
inline float determinant(const Mat3& m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// u' G v through a metric tensor G: the sum over all nine elements, row by row, of
// G(i,j) u(i) v(j). Every distance and angle of the program is taken through it.
inline float metric_product(const Mat3& g, const Vec3& u, const Vec3& v)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sum += g[i][j] * u[i] * v[j];
    return sum;
}

// |o d|^2 for a Cartesian frame o: the squared length of d in that frame.
inline float frame_length_sq(const Mat3& o, const Vec3& d)
{
    const Vec3 x = mat_vec(o, d);
    return x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
}

}  // namespace zor::model
