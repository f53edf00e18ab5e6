// Whether the model is one a user can keep: a refinement that ran away leaves numbers that
// are no structure.
#pragma once

#include "model/job_model.hpp"

namespace zor::model {

// Every coordinate, cell parameter and prescribed distance finite, the cell edges positive
// and its angles strictly between 0 and 180 degrees.
bool valid_model(const JobModel& m);

}  // namespace zor::model
