// The cell metric: metric tensor, cell volume and the Cartesian frame of the cell.
#pragma once

#include "model/job_model.hpp"

namespace zor::geometry {

// The cell edges with the sines and cosines of its angles (radians), as the metric tensor,
// its derivatives and the Cartesian frame all take them.
struct CellTrigonometry {
    float a, b, c;
    float sa, ca;  // alpha
    float sb, cb;  // beta
    float sg, cg;  // gamma
};
CellTrigonometry cell_trigonometry(const model::JobModel& m);

// Rebuilds metric_tensor from the current cell (angles in radians), and its derivatives
// with respect to the cell parameters when the cell is refined.
void build_metric_tensor(model::JobModel& m);

// Volume of a cell whose angles are given in degrees.
float cell_volume(float a, float b, float c, float alpha, float beta, float gamma);

// Fills ortho_matrix, face_spacings and axis_order from the current cell.
void prepare_cell_frame(model::JobModel& m);

}  // namespace zor::geometry
