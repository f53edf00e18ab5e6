// Pictures of a run in plain SVG: one panel per final model, with the R of every cycle of its
// job and the refined framework projected along the cell's shortest axis.
#pragma once

#include <string>
#include <vector>

#include "report/run_record.hpp"

namespace zor::report {

// The whole picture of the run of experiment `name`.
std::string run_picture_svg(const std::string& name, const std::vector<FinalModel>& models);

}  // namespace zor::report
