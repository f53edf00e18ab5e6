// The update of the coordinates that depend on the refined ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "model/job_model.hpp"
#include "refine/shifts.hpp"

namespace zor::refine {
namespace {

using model::JobModel;
using model::Mat3;
using model::Vec3;

// Atom k at x, read at x0, carrying no operator.
void set_atom(JobModel& m, int k, Vec3 x, Vec3 x0)
{
    m.atom_count = std::max(m.atom_count, k);
    m.total_atoms = m.atom_count;
    m.atom_xyz[k] = x;
    m.atom_xyz_input[k] = x0;
    m.coord_map_flag[k] = 0;
}

// A coordinate variable v for coordinate c (1..3) of atom k.
void set_variable(JobModel& m, int v, int k, int c)
{
    m.var_atom[v] = k;
    m.var_kind[v] = c;
    m.coord_var_count = std::max(m.coord_var_count, v);
}

// A restriction as the deck reader leaves it: terms as variable numbers, the eliminated
// term of a hard one as its coordinate code.
void set_restriction(JobModel& m, int i, bool hard,
                     std::initializer_list<std::pair<float, int>> terms, int eliminated)
{
    m.nlinres = std::max(m.nlinres, i);
    m.r_hard[i] = hard ? 1 : 0;
    m.r_eliminated[i] = eliminated;
    m.r_terms[i] = 0;
    m.r_constant[i] = 99.0f;
    for (const auto& [coef, code] : terms) {
        const int t = ++m.r_terms[i];
        m.r_coef[i][t] = coef;
        m.r_code[i][t] = code;
    }
}

TEST(UpdateDependentCoordinates, HardRestrictionSetsItsEliminatedCoordinate)
{
    // x(A) - 2 y(B) = 0 on the shifts, x(A) refined (variable 1), y(B) eliminated (code 5).
    JobModel m;
    set_atom(m, 1, {0.26f, 0.1f, 0.2f}, {0.25f, 0.1f, 0.2f});
    set_atom(m, 2, {0.3f, 0.7f, 0.4f}, {0.3f, 0.5f, 0.4f});
    set_variable(m, 1, 1, 1);
    set_restriction(m, 1, true, {{1.0f, 1}, {-2.0f, 5}}, 2);
    update_dependent_coordinates(m);

    const float change = 0.26f - 0.25f;
    EXPECT_EQ(m.atom_xyz[2][1], 0.5f - (1.0f * change) / -2.0f);
    EXPECT_NEAR(m.atom_xyz[2][1] - 0.5f, (0.26f - 0.25f) / 2.0f, 1e-7f);
    EXPECT_EQ(m.r_constant[1], 0.0f);
    EXPECT_EQ(m.atom_xyz[2][0], 0.3f);
    EXPECT_EQ(m.atom_xyz[2][2], 0.4f);
}

TEST(UpdateDependentCoordinates, SoftRestrictionKeepsItsDeviation)
{
    JobModel m;
    set_atom(m, 1, {0.26f, 0.15f, 0.2f}, {0.25f, 0.1f, 0.2f});
    set_variable(m, 1, 1, 1);
    set_variable(m, 2, 1, 2);
    set_restriction(m, 1, false, {{1.0f, 1}, {3.0f, 2}}, 0);
    update_dependent_coordinates(m);

    EXPECT_EQ(m.r_constant[1], 1.0f * (0.26f - 0.25f) + 3.0f * (0.15f - 0.1f));
    EXPECT_EQ(m.atom_xyz[1], (Vec3{0.26f, 0.15f, 0.2f}));
}

TEST(UpdateDependentCoordinates, TermWithoutVariableContributesNothing)
{
    // The second term's coordinate was fixed after its restriction was read: variable 0.
    JobModel m;
    set_atom(m, 1, {0.26f, 0.9f, 0.2f}, {0.25f, 0.1f, 0.2f});
    set_variable(m, 1, 1, 1);
    set_restriction(m, 1, false, {{1.0f, 1}, {1.0f, 0}}, 0);
    update_dependent_coordinates(m);
    EXPECT_EQ(m.r_constant[1], 0.26f - 0.25f);
}

TEST(UpdateDependentCoordinates, WithoutRestrictionsTheirValuesStay)
{
    JobModel m;
    set_atom(m, 1, {0.26f, 0.1f, 0.2f}, {0.25f, 0.1f, 0.2f});
    set_variable(m, 1, 1, 1);
    set_restriction(m, 1, false, {{1.0f, 1}}, 0);
    m.nlinres = 0;
    update_dependent_coordinates(m);
    EXPECT_EQ(m.r_constant[1], 99.0f);
}

TEST(UpdateDependentCoordinates, SpecialPositionsUseTheComponentsAlreadyReplaced)
{
    struct Case {
        const char* name;
        Mat3 r;
        Vec3 t;
        Vec3 expected;
    };
    const Case CASES[] = {
        // (x, x, z): y follows the new x.
        {"X,X,Z", {{{1, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, {0, 0, 0}, {0.1f, 0.1f, 0.3f}},
        // (y, x, z): x becomes y first, so y takes that new x and stays y.
        {"Y,X,Z", {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}}, {0, 0, 0}, {0.2f, 0.2f, 0.3f}},
        // (x, 1/2, 1-x): z from the x that stands.
        {"X,1/2,-X+1", {{{1, 0, 0}, {0, 0, 0}, {-1, 0, 0}}}, {0, 0.5f, 1}, {0.1f, 0.5f, 0.9f}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        JobModel m;
        set_atom(m, 1, {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f});
        m.coord_map_flag[1] = 1;
        m.coord_map[1] = c.r;
        m.atom_shift[1] = c.t;
        update_dependent_coordinates(m);
        EXPECT_EQ(m.atom_xyz[1][0], c.expected[0]);
        EXPECT_EQ(m.atom_xyz[1][1], c.expected[1]);
        EXPECT_FLOAT_EQ(m.atom_xyz[1][2], c.expected[2]);
    }
}

TEST(UpdateDependentCoordinates, GeneratedAtomsFollowTheirParentsLast)
{
    // Atom 1 on (x, x, z) with x moved by its restriction partner; atom 3 generated from it
    // by (-y, x, z + 1/2).
    JobModel m;
    set_atom(m, 1, {0.1f, 0.0f, 0.3f}, {0.1f, 0.0f, 0.3f});
    set_atom(m, 2, {0.21f, 0.0f, 0.0f}, {0.2f, 0.0f, 0.0f});
    m.coord_map_flag[1] = 1;
    m.coord_map[1] = {{{1, 0, 0}, {1, 0, 0}, {0, 0, 1}}};
    m.atom_shift[1] = {0, 0, 0};
    set_variable(m, 1, 2, 1);
    set_restriction(m, 1, true, {{1.0f, 1}, {1.0f, 1}}, 2);  // x(2) + x(1) = 0 on the shifts
    m.generation_count = 1;
    m.gen_parent[1] = 1;
    m.gen_atom[1] = 3;
    m.gr[1] = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    m.gt[1] = {0, 0, 0.5f};
    m.total_atoms = 3;
    update_dependent_coordinates(m);

    const float x1 = 0.1f - (1.0f * (0.21f - 0.2f)) / 1.0f;
    EXPECT_EQ(m.atom_xyz[1], (Vec3{x1, x1, 0.3f}));
    EXPECT_EQ(m.atom_xyz[3], (Vec3{-x1, x1, 0.3f + 0.5f}));
}

}  // namespace
}  // namespace zor::refine
