// Distances and angles through the metric tensor, summed over all nine elements.
#include "geometry/distance_angle.hpp"

#include <cmath>

namespace zor::geometry {

float atom_distance(const model::JobModel& m, int a, int b)
{
    return point_distance(m, m.atom_xyz[a], m.atom_xyz[b]);
}

float point_distance(const model::JobModel& m, const model::Vec3& p, const model::Vec3& q)
{
    const model::Vec3 delta = model::difference(p, q);
    return std::sqrt(model::metric_product(m.metric_tensor, delta, delta));
}

float vector_angle(const model::JobModel& m, const model::Vec3& v1, const model::Vec3& v2,
                   float length1, float length2)
{
    // A vector without length has no direction; 0 keeps the listings free of NaN.
    if (length1 == 0.0f || length2 == 0.0f)
        return 0.0f;

    const float s = model::metric_product(m.metric_tensor, v1, v2);
    float cosine = s / length1 / length2;
    // Rounding can carry collinear vectors just past +-1, where acos has no value.
    if (std::fabs(cosine) >= 1.0f)
        cosine = cosine >= 0.0f ? 1.0f : -1.0f;
    return std::acos(cosine) / model::DEG_TO_RAD;
}

}  // namespace zor::geometry
