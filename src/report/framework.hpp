// The refined framework as a picture shows it: the cell, the atoms and the T-O bonds.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/job_model.hpp"

namespace zor::report {

struct PictureAtom {
    std::string label;
    model::Vec3 xyz{};  // fractional
    bool tetrahedral = false;
    bool labelled = false;  // the deck's own atom, not one of its images
};

// A bond between two points in fractional coordinates; an end may lie outside the cell.
struct PictureBond {
    model::Vec3 from{};
    model::Vec3 to{};
};

struct Framework {
    std::array<float, 6> cell{};  // a, b, c, then the angles in radians
    std::vector<PictureAtom> atoms;
    std::vector<PictureBond> bonds;
    // The content of one unit cell: a bond that leaves it is drawn up to its edge and on
    // from the opposite edge.
    bool whole_cell = false;
};

// A job whose symmetry the space group generated: the whole content of the unit cell, every
// T atom with its bonds to the O atoms around it. Any other job: the atom table as the
// program holds it (deck atoms and the atoms generated from them, as stored) with the bonds
// of its connection table, or without one the distances between T and O atoms.
Framework framework_of(const model::JobModel& m);

}  // namespace zor::report
