// Random starting coordinates of APID sets: the RMARIN/RANMAR generator, its seeding from the
// FACTOR card and the drawing of the coordinates.
#pragma once

#include <span>

#include "model/job_model.hpp"

namespace zor::geometry {

// Initialises the generator from two seeds, ij in 0..31328 and kl in 0..30081; other seeds
// stop the program.
void rmarin(model::RandomState& s, int ij, int kl);

// Fills `numbers` with the next numbers of the sequence, each in [0, 1). Stops the program
// when the generator was never initialised.
void ranmar(model::RandomState& s, std::span<float> numbers);

// Seeds the generator for a job's first set: random_seed is the FACTOR card's starting
// number, or DEFAULT_SEED when that is 0.
void seed_random_generator(model::JobModel& m);

// Gives every refined coordinate of the deck atoms the next random number. Without linear
// restrictions the atoms are then moved onto their special positions and the generated
// atoms follow their parents; with them the deck reader brings the dependent coordinates
// into line once the restrictions are ready.
void draw_random_coordinates(model::JobModel& m);

}  // namespace zor::geometry
