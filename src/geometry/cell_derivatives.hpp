// Derivatives of the metric tensor with respect to the cell parameters.
#pragma once

#include "model/job_model.hpp"

namespace zor::geometry {

// First derivatives, and second ones when Newton-Raphson is or will be used, by crystal
// class.
void cell_derivatives(model::JobModel& m);

}  // namespace zor::geometry
