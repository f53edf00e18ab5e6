// The cell metric: metric tensor, cell volume and the Cartesian frame of the cell.
#pragma once

#include "model/job_model.hpp"

namespace zor::geometry {

// Rebuilds metric_tensor from the current cell (angles in radians), and its derivatives
// with respect to the cell parameters when the cell is refined.
void build_metric_tensor(model::JobModel& m);

// Volume of a cell whose angles are given in degrees.
float cell_volume(float a, float b, float c, float alpha, float beta, float gamma);

// Fills ortho_matrix, face_spacings and axis_order from the current cell.
void prepare_cell_frame(model::JobModel& m);

}  // namespace zor::geometry
