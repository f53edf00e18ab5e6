/*
 * Checks the counted atoms, the counted distances, then the six cell parameters, stopping at the
 * first bad value; a Marquardt step that fails here is taken back.
 */
#include "model/valid_model.hpp"

#include <cmath>

namespace zor::model {

bool valid_model(const JobModel& m)
{
    for (int n = 1; n <= m.total_atoms; ++n)
        for (float x : m.atom_xyz[n])
            if (!std::isfinite(x))
                return false;
    for (int k = 1; k <= m.do_count; ++k)
        if (!std::isfinite(m.do_value[k]))
            return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (!(m.cell[i] > 0.0f) || !std::isfinite(m.cell[i]))
            return false;
    // Angles are held in radians; NaN fails both comparisons, so the negated test rejects it.
    for (std::size_t i = 3; i < 6; ++i) {
        const float degrees = m.cell[i] / DEG_TO_RAD;
        if (!(degrees > 0.0f && degrees < 180.0f))
            return false;
    }
    return true;
}

}  // namespace zor::model
