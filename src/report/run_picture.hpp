// Pictures of a run in plain SVG: one panel per final model, with the R of every cycle of its
// job and the refined framework projected along the cell's shortest axis.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/run_record.hpp"

namespace zor::report {

// The most panels a picture has: 80 panels and the note of those left out stay below the
// 32 767 pixels that renderers such as rsvg-convert take.
inline constexpr std::size_t MAX_PANELS = 80;

// The whole picture of the run of experiment `name`. When `left_out` models were not kept,
// a note stands in their place, after the first `left_out_after` panels.
std::string run_picture_svg(const std::string& name, const std::vector<FinalModel>& models,
                            std::size_t left_out = 0, std::size_t left_out_after = 0);

}  // namespace zor::report
