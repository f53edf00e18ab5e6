// The update of the coordinates that depend on the refined ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "geometry/metric_tensor.hpp"
#include "model/job_model.hpp"
#include "refine/shifts.hpp"
#include "test_run.hpp"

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

namespace zor::refine {
namespace {

using testing::TestRun;

// An inverted normal matrix that is the identity, so that the shifts are the vector.
void set_step(JobModel& m, std::initializer_list<float> shifts)
{
    m.nv = static_cast<int>(shifts.size());
    m.normal_matrix.nv = m.nv;
    for (int i = 1; i <= m.nv; ++i)
        for (int k = i; k <= m.nv; ++k)
            m.normal_matrix.at(i, k) = i == k ? 1.0f : 0.0f;
    int v = 0;
    for (float s : shifts)
        m.normal_vector[++v] = s;
}

// Two atoms 0.1 apart along x of a cubic cell of 10, with one prescribed distance of `d_o`;
// x of atom 1 is variable 1.
void two_atoms(JobModel& m, float d_o)
{
    m.cell = {10.0f, 10.0f, 10.0f, 1.5707964f, 1.5707964f, 1.5707964f};
    m.crystal_class = 4;
    geometry::build_metric_tensor(m);
    set_atom(m, 1, {0.2f, 0.0f, 0.0f}, {0.2f, 0.0f, 0.0f});
    set_atom(m, 2, {0.1f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f});
    set_variable(m, 1, 1, 1);
    m.model_var_count = 1;
    m.distance_count = 1;
    m.dist_atom1[1] = 1;
    m.dist_atom2[1] = 2;
    m.dist_weight[1] = 1.0f;
    m.dist_do[1] = 1;
    m.do_count = 1;
    m.do_value[1] = d_o;
    m.refinement_state = 1;  // residuals as outside the cycles
}

TEST(ApplyShifts, FixedDampingByGroupAndTheConvergenceQuantity)
{
    struct Case {
        const char* name;
        float factor;
        float shift;
    };
    const Case CASES[] = {
        {"halved", 0.5f, 0.005f},
        {"below 0.001: undamped", 0.0005f, 0.01f},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        JobModel& m = t.model();
        two_atoms(m, 1.0f);
        m.damping = {c.factor, 1.0f, 1.0f};
        set_step(m, {0.01f});
        apply_shifts(*t);
        EXPECT_EQ(m.shifts[1], c.shift);
        EXPECT_EQ(m.atom_xyz[1][0], 0.2f + c.shift);
        EXPECT_EQ(m.x_old[1][0], 0.2f);
        EXPECT_EQ(m.lambda, 1.0f);
    }
}

TEST(ApplyShifts, ShiftsAreTheInverseTimesTheVectorSummedInOrder)
{
    // Sizes around the four sums the product runs side by side, and the limit. No atoms or
    // cell take part: only the shifts are compared, to the bit, with the plain sum.
    for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 113, model::MAX_VARIABLES}) {
        SCOPED_TRACE(n);
        std::mt19937 random(static_cast<unsigned>(n));
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        TestRun t;
        JobModel& m = t.model();
        m.nv = n;
        m.normal_matrix.nv = n;
        for (int i = 1; i <= n; ++i) {
            m.normal_vector[i] = uniform(random);
            for (int k = i; k <= n; ++k)
                m.normal_matrix.at(i, k) = uniform(random);
        }
        apply_shifts(*t);
        for (int i = 1; i <= n; ++i) {
            float sum = 0.0f;
            for (int k = 1; k <= n; ++k)
                sum += (i <= k ? m.normal_matrix.at(i, k) : m.normal_matrix.at(k, i)) *
                       m.normal_vector[k];
            EXPECT_EQ(m.shifts[i], sum) << i;
        }
    }
}

TEST(ApplyShifts, VariableDampingHalvesAStepThatRaisesRho)
{
    struct Case {
        const char* name;
        float d_o;
        int halvings;
        float shift;
        float lambda;
        const char* message;
    };
    const Case CASES[] = {
        // D = 1.0 is right already: every step away from it raises RHO, and the third
        // halving is applied without a check.
        {"always worse", 1.0f, 3, 0.01f, 0.125f,
         "VARIABLE DAMPING FACTOR IS USED FOR COORDINATE CHANGES. THE FACTOR APPLIED WAS  0.1250"},
        {"no damping asked", 1.0f, 0, 0.01f, 1.0f, nullptr},
        // A step towards DO lowers RHO: accepted at once.
        {"better", 1.1f, 3, 0.005f, 1.0f, nullptr},
        // Three times the needed step raises RHO; half of it lowers it.
        {"overshoot", 1.1f, 3, 0.03f, 0.5f,
         "VARIABLE DAMPING FACTOR IS USED FOR COORDINATE CHANGES. THE FACTOR APPLIED WAS  0.5000"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        JobModel& m = t.model();
        two_atoms(m, c.d_o);
        m.variable_damping = c.halvings;
        set_step(m, {c.shift});
        apply_shifts(*t);
        EXPECT_EQ(m.lambda, c.lambda);
        EXPECT_EQ(m.shifts[1], c.shift);
        EXPECT_FLOAT_EQ(m.atom_xyz[1][0], 0.2f + c.lambda * c.shift);
        const std::string listing = t.listing();
        if (c.message == nullptr)
            EXPECT_EQ(listing, "");
        else
            EXPECT_NE(listing.find(c.message), std::string::npos) << listing;
    }
}

TEST(ApplyShifts, CellFollowsItsCrystalClass)
{
    struct Case {
        const char* name;
        int crystal_class;
        std::array<int, 6> params;  // cell variables after the one coordinate variable
        std::array<float, 6> expected;
    };
    const float right = 1.5707964f;
    const Case CASES[] = {
        {"tetragonal: b follows a, c its own", 2, {1, 3, 0, 0, 0, 0},
         {10.01f, 10.01f, 10.02f, right, right, right}},
        {"cubic: b and c follow a", 4, {1, 0, 0, 0, 0, 0},
         {10.01f, 10.01f, 10.01f, right, right, right}},
        {"rhombohedral: a and alpha carry all", 3, {1, 4, 0, 0, 0, 0},
         {10.01f, 10.01f, 10.01f, right + 0.02f, right + 0.02f, right + 0.02f}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        JobModel& m = t.model();
        two_atoms(m, 1.0f);
        m.crystal_class = c.crystal_class;
        m.refine_cell = 1;
        m.cell_var_count = 0;
        for (int p : c.params)
            if (p != 0)
                m.cell_var_param[static_cast<std::size_t>(m.cell_var_count++)] = p;
        m.model_var_count = 1 + m.cell_var_count;
        if (m.cell_var_count == 1)
            set_step(m, {0.0f, 0.01f});
        else
            set_step(m, {0.0f, 0.01f, 0.02f});
        apply_shifts(*t);
        for (std::size_t p = 0; p < 6; ++p)
            EXPECT_FLOAT_EQ(m.cell[p], c.expected[p]) << p;
        // The metric of the shifted cell, for the residuals and listings that follow.
        EXPECT_FLOAT_EQ(m.metric_tensor[0][0], c.expected[0] * c.expected[0]);
        EXPECT_EQ(m.cell_old[0], 10.0f);
    }
}

TEST(ApplyShifts, DependentCoordinatesFollowTheShift)
{
    TestRun t;
    JobModel& m = t.model();
    two_atoms(m, 1.0f);
    // Atom 2 on (x, x, z) with x refined (variable 2); y of atom 1 follows x of atom 1 by the
    // hard restriction x(1) - y(1) = 0, y(1) eliminated (code 2).
    set_atom(m, 2, {0.1f, 0.1f, 0.3f}, {0.1f, 0.1f, 0.3f});
    m.coord_map_flag[2] = 2;
    m.coord_map[2] = {{{1, 0, 0}, {1, 0, 0}, {0, 0, 1}}};
    m.atom_shift[2] = {0, 0, 0};
    set_variable(m, 2, 2, 1);
    m.model_var_count = 2;
    set_restriction(m, 1, true, {{1.0f, 1}, {-1.0f, 2}}, 2);
    set_step(m, {0.01f, 0.02f});
    apply_shifts(*t);
    EXPECT_EQ(m.atom_xyz[1][1] - m.atom_xyz_input[1][1], m.atom_xyz[1][0] - m.atom_xyz_input[1][0]);
    EXPECT_EQ(m.atom_xyz[2][0], 0.1f + 0.02f);
    EXPECT_EQ(m.atom_xyz[2][1], m.atom_xyz[2][0]);
}

TEST(ApplyShifts, RatioCyclesMovePrescribedDistancesByTheirRatio)
{
    TestRun t;
    JobModel& m = t.model();
    two_atoms(m, 1.0f);
    m.const_ratio_cycles = 1;
    m.do_count = 2;
    m.do_value[2] = 2.0f;
    m.do_variable[1] = 1;
    m.do_variable[2] = 1;
    m.do_ratio[1] = 1.0f;
    m.do_ratio[2] = 2.0f;
    m.ndov = 1;
    m.damping = {1.0f, 1.0f, 0.5f};
    set_step(m, {0.0f, 0.1f});
    apply_shifts(*t);
    EXPECT_EQ(m.shifts[2], 0.05f);
    EXPECT_EQ(m.do_value[1], 1.0f + 1.0f * 0.05f);
    EXPECT_EQ(m.do_value[2], 2.0f + 2.0f * 0.05f);
    EXPECT_EQ(m.do_old[2], 2.0f);
}

TEST(ApplyShifts, ShiftsThatAreNotFiniteLeaveTheModelAndEndTheRefinement)
{
    TestRun t;
    JobModel& m = t.model();
    two_atoms(m, 1.0f);
    m.current_cycle = 4;
    set_step(m, {std::numeric_limits<float>::infinity()});
    apply_shifts(*t);
    EXPECT_EQ(m.refinement_diverged, 1);
    EXPECT_EQ(m.atom_xyz[1][0], 0.2f);
    EXPECT_EQ(testing::lines_of(t.listing()),
              (std::vector<std::string>{"", "",
                                        "*** FATAL ERROR: THE SHIFTS OF CYCLE   4 ARE NOT FINITE. "
                                        "THE MODEL DIVERGES. REFINEMENT IS TERMINATED"}));
}

}  // namespace
}  // namespace zor::refine
