// Interatomic distance and the angle between two vectors, through the metric tensor.
#pragma once

#include "model/job_model.hpp"

namespace zor::geometry {

// Distance in the length unit of the cell between atoms a and b of the atom table, with
// their coordinates as stored (never folded into the cell).
float atom_distance(const model::JobModel& m, int a, int b);

// The same distance between two points given in fractional coordinates.
float point_distance(const model::JobModel& m, const model::Vec3& p, const model::Vec3& q);

// Angle in degrees (0 to 180) between fractional vectors v1 and v2 whose lengths the caller
// supplies. A zero length gives 0.
float vector_angle(const model::JobModel& m, const model::Vec3& v1, const model::Vec3& v2,
                   float length1, float length2);

}  // namespace zor::geometry
