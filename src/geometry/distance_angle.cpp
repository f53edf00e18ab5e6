// Distances and angles through the metric tensor, summed over all nine elements.
#include "geometry/distance_angle.hpp"

#include <cmath>

namespace zor::geometry {

float atom_distance(const model::JobModel& m, int a, int b)
{
    const model::Vec3& xa = m.atom_xyz[a];
    const model::Vec3& xb = m.atom_xyz[b];
    model::Vec3 delta{};
    for (int c = 0; c < 3; ++c)
        delta[c] = xa[c] - xb[c];

    const model::Mat3& g = m.metric_tensor;
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sum += g[i][j] * delta[i] * delta[j];
    return std::sqrt(sum);
}

float vector_angle(const model::JobModel& m, const model::Vec3& v1, const model::Vec3& v2,
                   float length1, float length2)
{
    // A vector without length has no direction; 0 keeps the listings free of NaN.
    if (length1 == 0.0f || length2 == 0.0f)
        return 0.0f;

    const model::Mat3& g = m.metric_tensor;
    float s = 0.0f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s += g[i][j] * v1[i] * v2[j];

    float cosine = s / length1 / length2;
    // Rounding can carry collinear vectors just past +-1, where acos has no value.
    if (std::fabs(cosine) >= 1.0f)
        cosine = cosine >= 0.0f ? 1.0f : -1.0f;
    return std::acos(cosine) / model::DEG_TO_RAD;
}

}  // namespace zor::geometry
