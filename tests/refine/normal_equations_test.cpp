// Derivatives of the observation equations against float64 finite differences, the
// agreement statistics and the special rows of the normal matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include "deck/datin.hpp"
#include "geometry/metric_tensor.hpp"
#include "refine/normal_equations.hpp"
#include "deck/card_columns.hpp"
#include "test_run.hpp"

namespace zor::refine {
namespace {

using model::JobModel;
using testing::TestRun;

using DVec3 = std::array<double, 3>;

// The model as a function of its variables, in double precision, built from what the model
// says about each coordinate: its own variable, a hard restriction, a special position, a
// generating operator; and the cell by crystal class.
struct DoubleModel {
    // Held by reference and read afresh at each evaluation. check_derivatives takes its
    // differences after normal_equations has run, so they match only while that call leaves the
    // coordinates and the cell as they were.
    const JobModel& m;
    std::vector<double> p;  // offsets of variables 1..model_var_count (index 0 unused)

    explicit DoubleModel(const JobModel& model)
        : m(model), p(static_cast<std::size_t>(model.model_var_count + 1), 0.0)
    {
    }

    // The order of the steps matters, as each works on the coordinates the earlier ones have left.
    // An offset first moves its own coordinate, then the one tied to it by a hard restriction; the
    // special positions are applied next, and the generated atoms follow their parents last.
    std::vector<DVec3> coordinates() const
    {
        std::vector<DVec3> x(static_cast<std::size_t>(m.total_atoms + 1));
        for (int k = 1; k <= m.total_atoms; ++k)
            for (int c = 0; c < 3; ++c)
                x[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] = m.atom_xyz[k][c];
        auto at = [&](int k, int c) -> double& {
            return x[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
        };
        for (int v = 1; v <= m.coord_var_count; ++v)
            at(m.var_atom[v], m.var_kind[v] - 1) += p[static_cast<std::size_t>(v)];
        for (int i = 1; i <= m.nlinres; ++i) {
            if (m.r_hard[i] != 1)
                continue;
            const int e = m.r_eliminated[i];
            double sum = 0.0;
            for (int t = 1; t <= m.r_terms[i]; ++t) {
                const int v = m.r_code[i][t];
                if (t == e || v == 0)
                    continue;
                const int k = m.var_atom[v];
                const int c = m.var_kind[v] - 1;
                sum += double{m.r_coef[i][t]} * (at(k, c) - double{m.atom_xyz_input[k][c]});
            }
            // The changes from the input values, times their coefficients, must add up to 0. With
            // 2 x(O1) - y(O1) + 0.5 z(T1), raising y by 0.01 gives sum = -0.01, and x moves by
            // 0.01 / 2 = 0.005.
            const model::CoordRef ref = model::coord_of_code(m.r_code[i][e]);
            at(ref.atom, ref.coord - 1) =
                double{m.atom_xyz_input[ref.atom][ref.coord - 1]} - sum / double{m.r_coef[i][e]};
        }
        for (int k = 1; k <= m.atom_count; ++k) {
            if (m.coord_map_flag[k] == 0)
                continue;
            for (int c = 0; c < 3; ++c) {
                double s = m.atom_shift[k][c];
                for (int j = 0; j < 3; ++j)
                    s += double{m.coord_map[k][c][j]} * at(k, j);
                // Written in place, so a later row reads components that are already mapped. For
                // (x, 2x, z) the first row leaves x = 0.4 as it is and the second makes y = 0.8
                // from it.
                at(k, c) = s;
            }
        }
        for (int g = 1; g <= m.generation_count; ++g)
            for (int c = 0; c < 3; ++c) {
                double s = m.gt[g][c];
                for (int j = 0; j < 3; ++j)
                    s += double{m.gr[g][c][j]} * at(m.gen_parent[g], j);
                at(m.gen_atom[g], c) = s;
            }
        return x;
    }

    std::array<double, 6> cell() const
    {
        std::array<double, 6> cell{};
        for (int i = 0; i < 6; ++i)
            cell[static_cast<std::size_t>(i)] = m.cell[static_cast<std::size_t>(i)];
        // The cell variables are numbered after those of the coordinates, and a parameter number
        // runs from 1 for a to 6 for gamma.
        for (int cv = 1; cv <= m.cell_var_count; ++cv) {
            const int param = m.cell_var_param[static_cast<std::size_t>(cv - 1)];
            cell[static_cast<std::size_t>(param - 1)] +=
                p[static_cast<std::size_t>(m.coord_var_count + cv)];
        }
        // Applied after the offsets, so that a step in a also moves the edges that follow it.
        // Class 1 leaves all six parameters free, 3 ties the edges to a and the angles to alpha, 4
        // ties the edges alone, and the other classes only b to a.
        switch (m.crystal_class) {
        case 1:
            break;
        case 3:
            cell[1] = cell[2] = cell[0];
            cell[4] = cell[5] = cell[3];
            break;
        case 4:
            cell[1] = cell[2] = cell[0];
            break;
        default:
            cell[1] = cell[0];
        }
        return cell;
    }

    // D is the root of d'Gd, with d the difference of the fractional coordinates. Cell and
    // coordinates are rebuilt at every call, because an offset in p may reach D through either.
    // The angles are in radians.
    double distance(int k) const
    {
        const std::vector<DVec3> x = coordinates();
        const std::array<double, 6> c = cell();
        double g[3][3];
        g[0][0] = c[0] * c[0];
        g[1][1] = c[1] * c[1];
        g[2][2] = c[2] * c[2];
        g[0][1] = g[1][0] = c[0] * c[1] * std::cos(c[5]);
        g[0][2] = g[2][0] = c[0] * c[2] * std::cos(c[4]);
        g[1][2] = g[2][1] = c[1] * c[2] * std::cos(c[3]);
        const DVec3& x1 = x[static_cast<std::size_t>(m.dist_atom1[k])];
        const DVec3& x2 = x[static_cast<std::size_t>(m.dist_atom2[k])];
        double d2 = 0.0;
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                d2 += g[i][j] * (x1[i] - x2[i]) * (x1[j] - x2[j]);
        return std::sqrt(d2);
    }

    // Central difference (D(h) - D(-h)) / 2h, whose error falls with the square of h. The other
    // offsets must be 0 on entry, and its own is put back to 0.
    double first(int k, int v, double h)
    {
        double& q = p[static_cast<std::size_t>(v)];
        q = h;
        const double plus = distance(k);
        q = -h;
        const double minus = distance(k);
        q = 0.0;
        return (plus - minus) / (2.0 * h);
    }

    // Three points for u = v, otherwise the four corners with the sign su * sv, divided by 4 h *
    // h. The cases must stay apart: with u = v, qu and qv would be one element and the second
    // assignment would overwrite the first.
    double second(int k, int u, int v, double h)
    {
        if (u == v) {
            const double centre = distance(k);
            double& q = p[static_cast<std::size_t>(v)];
            q = h;
            const double plus = distance(k);
            q = -h;
            const double minus = distance(k);
            q = 0.0;
            return (plus - 2.0 * centre + minus) / (h * h);
        }
        double& qu = p[static_cast<std::size_t>(u)];
        double& qv = p[static_cast<std::size_t>(v)];
        double s = 0.0;
        for (int su : {1, -1})
            for (int sv : {1, -1}) {
                qu = su * h;
                qv = sv * h;
                s += su * sv * distance(k);
            }
        qu = qv = 0.0;
        return s / (4.0 * h * h);
    }
};

// Reads the first job of `deck` as the program does.
void read_job(TestRun& t)
{
    deck::datin(*t);
    // A job with input errors is skipped by the reader, which then reports the deck's end.
    ASSERT_EQ(t.model().deck_finished, 0) << t.listing();
}

// Keeps distance k alone, weight 1/2 and a residual of about 1: the vector is then r * g and
// the matrix g g (least squares) or g g - H r (Newton-Raphson).
void isolate_distance(JobModel& m, int k)
{
    m.dist_atom1[1] = m.dist_atom1[k];
    m.dist_atom2[1] = m.dist_atom2[k];
    m.dist_source1[1] = m.dist_source1[k];
    m.dist_source2[1] = m.dist_source2[k];
    m.dist_symmetry[1] = m.dist_symmetry[k];
    // The equations carry twice the weight as a factor, so 1/2 leaves the bare products of
    // derivatives.
    m.dist_weight[1] = 0.5f;
    m.dist_do[1] = 1;
    m.distance_count = 1;
    // Without ratio terms no prescribed distance is a variable, so nv falls back to the
    // coordinates and the cell.
    m.const_ratio_cycles = 0;
    m.nv = m.model_var_count;
}

// Counts the comparisons really made, because variables are skipped on conditions and a case that
// skipped them all would otherwise pass.
struct DerivativeCheck {
    int checked_first = 0;
    int checked_second = 0;
};

// Compares g and, with Newton-Raphson, H of every distance with finite differences.
DerivativeCheck check_derivatives(const std::vector<std::string>& deck, bool newton)
{
    DerivativeCheck result;
    TestRun base(deck);
    read_job(base);
    const JobModel& original = base.model();
    for (int k = 1; k <= original.distance_count; ++k) {
        SCOPED_TRACE("distance " + std::to_string(k));
        // A fresh copy for each distance, since isolate_distance overwrites the first one and the
        // original is still needed for the rest.
        TestRun t;
        JobModel& m = t.model();
        m = original;
        isolate_distance(m, k);
        // Both settings go before build_metric_tensor, which decides by them whether to work out
        // the second derivatives of the cell.
        m.nr_mode = newton ? 1 : 0;
        m.nr_start_cycle = 0;
        geometry::build_metric_tensor(m);
        DoubleModel exact(m);
        const double d = exact.distance(1);
        // One more than the computed distance, for a residual near 1. Rounding to float may keep
        // it from being exactly 1, so r is read back from the model and divided out below.
        m.do_value[1] = static_cast<float>(d + 1.0);
        normal_equations(*t);
        const float r = m.dist_residual[1];
        EXPECT_NEAR(m.dist_computed[1], d, 1e-5 * d);

        const int nv = m.model_var_count;
        std::vector<double> g(static_cast<std::size_t>(nv + 1));
        for (int v = 1; v <= nv; ++v) {
            g[static_cast<std::size_t>(v)] = exact.first(1, v, 1e-6);
            const double fd = g[static_cast<std::size_t>(v)];
            // Float sums of terms of the size of a cell edge: a few units in the 6th digit.
            const double tolerance = 2e-5 * (1.0 + std::fabs(fd));
            // A forced row has diagonal 1 and vector 0 and says nothing about the derivative. The
            // third condition keeps a variable with a real derivative from slipping through: it
            // goes on to the comparison and fails there.
            if (m.normal_matrix.at(v, v) == 1.0f && m.normal_vector[v] == 0.0f &&
                std::fabs(fd) < 1e-4)
                continue;  // forced invariant: no distance of its own here
            EXPECT_NEAR(m.normal_vector[v] / r, fd, tolerance) << "variable " << v;
            ++result.checked_first;
        }
        if (!newton)
            continue;
        for (int u = 1; u <= nv; ++u)
            for (int v = u; v <= nv; ++v) {
                const double gu = g[static_cast<std::size_t>(u)];
                const double gv = g[static_cast<std::size_t>(v)];
                // A forced row would give (0 - 1) / r, about -1, in place of a second derivative,
                // so pairs with a vanishing first derivative are left out.
                if (std::fabs(gu) < 1e-4 || std::fabs(gv) < 1e-4)
                    continue;
                // A larger step than for the first derivatives, because the rounding of D, some
                // 1e-16, is divided by h squared: about 1e-8 with this step, but 1e-4 with 1e-6.
                const double h_fd = exact.second(1, u, v, 1e-4);
                // Derivatives taken from the vector, not gu and gv: the matrix element was built
                // from the same float values, so their rounding largely cancels in the
                // subtraction.
                const double eu = double{m.normal_vector[u]} / double{r};
                const double ev = double{m.normal_vector[v]} / double{r};
                const double h = (eu * ev - double{m.normal_matrix.at(u, v)}) / double{r};
                // From A = g g - H r with r near 1: float rounding of g g dominates.
                EXPECT_NEAR(h, h_fd, 2e-3 * (1.0 + std::fabs(gu * gv)))
                    << "variables " << u << ", " << v;
                ++result.checked_second;
            }
    }
    return result;
}

std::vector<std::string> example_deck(const char* name)
{
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/examples/" + name + ".ZOR");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const char* const ZOR76_CELL = "ZOR-76   0 0 010 0 0 1 0 0 0 0 0 0 0 0   0 0 0 0 1";

std::string cell_card(const char* system, const char* a, const char* b, const char* c,
                      const char* alpha, const char* beta, const char* gamma)
{
    // Each pair is a starting column and its text. From column 21 on the fields start ten columns
    // apart, so a longer number would run into the next.
    return testing::card({{1, "CELL"}, {8, system}, {21, a}, {31, b}, {41, c}, {51, alpha},
                          {61, beta}, {71, gamma}})
        .str();
}

std::string atom_card(const char* label, const char* x, const char* y, const char* z,
                      const char* type, const char* code = "")
{
    return testing::card(
               {{1, "ATOM"}, {8, label}, {14, x}, {22, y}, {30, z}, {40, type}, {44, code}})
        .str();
}

std::string distan_card(const char* a1, const char* a2, const char* d)
{
    // The value d does not enter the derivative check, which replaces both the prescribed distance
    // and the weight.
    return testing::card({{1, "DISTAN"}, {8, a1}, {15, a2}, {22, d}, {32, "1.0"}}).str();
}

TEST(NormalEquations, DerivativesMatchFiniteDifferences)
{
    struct Case {
        const char* name;
        std::vector<std::string> deck;
    };
    // Between them the cases take the different paths from a variable to a distance, and so the
    // branches of coordinates() and cell().
    const std::vector<Case> cases = {
        // Triclinic cell, general atoms, images of one atom and of two.
        {"PTY", example_deck("PTY")},
        // Cubic cell, special positions (X,X,Z and 0,Y,Y) through the generation.
        {"LTA", example_deck("LTA")},
        // Tetragonal cell: a carries b; deck atoms without operators (class 0).
        {"tetragonal",
         {"TITLE T", ZOR76_CELL, cell_card("TET", "8.965", "8.965", "9.3", "90.0", "90.0", "90.0"),
          atom_card("T1", "0.75", "0.5", "0.0", "SI"), atom_card("T2", "0.25", "0.0", "0.5", "SI"),
          atom_card("O1", "0.8533", "0.5", "0.1467", "O"),
          atom_card("O2", "0.3533", "0.0", "0.6467", "O"), distan_card("T1", "O1", "1.61"),
          distan_card("T2", "O2", "1.61"), distan_card("O1", "O2", "2.63"),
          distan_card("T1", "T2", "3.10"), "END"}},
        // Hexagonal cell with a general atom and one on (x, 2x, z).
        {"hexagonal",
         {"TITLE H", ZOR76_CELL, cell_card("HEX", "5.0", "5.0", "8.0", "90.0", "90.0", "120.0"),
          atom_card("T1", "0.1", "0.2", "0.3", "SI"),
          atom_card("O1", "0.4", "0.3", "0.1", "O", "X,2X,Z"),
          atom_card("O2", "0.25", "0.6", "0.4", "O"), distan_card("T1", "O1", "1.61"),
          distan_card("T1", "O2", "1.61"), distan_card("O1", "O2", "2.63"), "END"}},
        // Rhombohedral cell: a and alpha carry the others.
        {"rhombohedral",
         {"TITLE R", ZOR76_CELL, cell_card("RHO", "6.0", "6.0", "6.0", "80.0", "80.0", "80.0"),
          atom_card("T1", "0.1", "0.2", "0.3", "SI"), atom_card("O1", "0.4", "0.35", "0.15", "O"),
          atom_card("O2", "0.2", "0.05", "0.45", "O"), distan_card("T1", "O1", "1.61"),
          distan_card("T1", "O2", "1.61"), distan_card("O1", "O2", "2.63"), "END"}},
        // A hard restriction: x(O1) eliminated, following y(O1) and z(T1).
        {"hard restriction",
         {"TITLE L", ZOR76_CELL, cell_card("ORT", "7.0", "8.0", "9.0", "90.0", "90.0", "90.0"),
          atom_card("T1", "0.1", "0.2", "0.3", "SI"), atom_card("O1", "0.3", "0.25", "0.15", "O"),
          atom_card("O2", "0.2", "0.05", "0.45", "O"),
          testing::card({{1, "LINRES"}, {8, "0.0"}, {17, "2.0"}, {22, "X"}, {23, "O1"},
                         {29, "-1.0"}, {34, "Y"}, {35, "O1"}, {41, "0.5"}, {46, "Z"}, {47, "T1"},
                         {78, "="}})
              .str(),
          distan_card("T1", "O1", "1.61"), distan_card("T1", "O2", "1.61"),
          distan_card("O1", "O2", "2.63"), distan_card("O2", "T1", "1.7"), "END"}},
    };
    for (const Case& c : cases) {
        for (bool newton : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (newton ? " Newton-Raphson" : " least squares"));
            const DerivativeCheck checked = check_derivatives(c.deck, newton);
            EXPECT_GT(checked.checked_first, 0);
            if (newton) {
                EXPECT_GT(checked.checked_second, 0);
            }
        }
    }
}

// Atoms 1 at x1 and 2 at 0.1 on the x axis of a cubic cell of 10, one distance between
// them with DO 1 and weight 1; x of both atoms refined (variables 1 and 2).
void two_atoms(JobModel& m, float x1)
{
    // The angles are 90 degrees in radians. With x1 = 0.2 the distance is 10 * (0.2 - 0.1) = 1,
    // equal to the prescribed value, and its derivatives are +10 and -10.
    m.cell = {10.0f, 10.0f, 10.0f, 1.5707964f, 1.5707964f, 1.5707964f};
    m.crystal_class = 4;
    geometry::build_metric_tensor(m);
    m.atom_count = m.total_atoms = 2;
    m.atom_xyz[1] = {x1, 0.0f, 0.0f};
    m.atom_xyz[2] = {0.1f, 0.0f, 0.0f};
    for (int k = 1; k <= 2; ++k) {
        m.atom_status[k] = {model::STATUS_REFINED, model::STATUS_INVARIANT,
                            model::STATUS_INVARIANT};
        // The two directions of the numbering, coordinate to variable here and variable to atom
        // and axis below, have to agree; 0 means no variable.
        m.var_of_coord[k] = {k, 0, 0};
        m.var_atom[k] = k;
        m.var_kind[k] = 1;
    }
    m.coord_var_count = m.model_var_count = m.nv = 2;
    m.distance_count = 1;
    m.dist_atom1[1] = m.dist_source1[1] = 1;
    m.dist_atom2[1] = m.dist_source2[1] = 2;
    m.dist_symmetry[1] = 0;
    m.dist_weight[1] = 1.0f;
    m.dist_do[1] = 1;
    m.do_count = 1;
    m.do_value[1] = 1.0f;
    // The denominator of R, weight times DO squared. Tests that later raise DO to 1.5 leave it at
    // 1, so their R is the root of 0.25 / 1, which is 0.5, and not 0.5 / 1.5.
    m.sum_wdo_sq = 1.0f;
}

// With both atoms at 0.1 the distance is 0, and its derivatives, which divide by D, do not exist.
// The residual 1 - 0 still counts and gives R = 1.
TEST(NormalEquations, VanishingDistanceCountsWithoutDerivatives)
{
    TestRun t;
    JobModel& m = t.model();
    two_atoms(m, 0.1f);
    normal_equations(*t);
    EXPECT_EQ(m.dist_computed[1], 0.0f);
    EXPECT_EQ(m.dist_residual[1], 1.0f);
    EXPECT_EQ(m.r_factor, 1.0f);
    // Nothing else determines the two variables: both are held for the cycle.
    for (int v = 1; v <= 2; ++v) {
        // A held variable has 1 on the diagonal and 0 elsewhere in its row, so the matrix can
        // still be inverted and its shift comes out as 0.
        EXPECT_EQ(m.normal_vector[v], 0.0f);
        EXPECT_EQ(m.normal_matrix.at(v, v), 1.0f);
    }
    EXPECT_EQ(m.normal_matrix.at(1, 2), 0.0f);
    EXPECT_EQ(testing::lines_of(t.listing()),
              (std::vector<std::string>{
                  "", "", "**WARNING: D**2(   1)=    0.0000", "", "",
                  "**VARIABLE   1 CAUSES THE MATRIX TO BE SINGULAR OR DEGENERATE.FORCED "
                  "INVARIANT",
                  "", "",
                  "**VARIABLE   2 CAUSES THE MATRIX TO BE SINGULAR OR DEGENERATE.FORCED "
                  "INVARIANT"}));
}

TEST(NormalEquations, VanishingDistanceIsCountedOnlyWithAPrescribedValue)
{
    for (float prescribed : {1.0f, 0.0f}) {
        SCOPED_TRACE(prescribed);
        TestRun t;
        JobModel& m = t.model();
        two_atoms(m, 0.1f);
        m.do_value[1] = prescribed;
        normal_equations(*t);
        EXPECT_EQ(m.vanishing_distances, prescribed != 0.0f ? 1 : 0);
        // Moves the atoms apart in the same model, to show that the counter starts again with each
        // pass.
        two_atoms(m, 0.2f);
        normal_equations(*t);
        EXPECT_EQ(m.vanishing_distances, 0);
    }
}

TEST(NormalEquations, DiagonalThatIsNotFiniteIsNeitherForcedInvariantNorPassedOn)
{
    struct Case {
        const char* name;
        float x1;
        float weight;
    };
    const Case CASES[] = {
        {"a coordinate that is not a number", std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {"a weight whose sums overflow", 0.2f, 1.0E38f},
    };
    // The second case overflows in the matrix: 2 * 1e38 * 10 * 10 = 2e40, beyond the largest float
    // of about 3.4e38.
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        JobModel& m = t.model();
        two_atoms(m, c.x1);
        m.dist_weight[1] = c.weight;
        normal_equations(*t);
        EXPECT_EQ(m.matrix_not_finite, 1);
        // The value stays in the matrix and the flag reports it; a forced 1 in its place would
        // make the failure look like an undetermined variable.
        EXPECT_FALSE(std::isfinite(m.normal_matrix.at(1, 1)));
        EXPECT_EQ(t.listing().find("FORCED"), std::string::npos);
        // The next model that is sound builds sound equations.
        two_atoms(m, 0.2f);
        normal_equations(*t);
        EXPECT_EQ(m.matrix_not_finite, 0);
    }
}

TEST(NormalEquations, VariableThatNoDistanceInvolvesIsForcedInvariant)
{
    TestRun t;
    JobModel& m = t.model();
    two_atoms(m, 0.2f);
    // Variable 2 is x of a third atom, which no distance involves.
    m.var_of_coord[2] = {0, 0, 0};
    // Atom 2 remains the partner in the distance but is no longer refined. Numbering, status and
    // var_atom have to move to atom 3 together.
    m.atom_status[2][0] = model::STATUS_INVARIANT;
    m.atom_count = m.total_atoms = 3;
    m.atom_xyz[3] = {0.5f, 0.5f, 0.5f};
    m.atom_status[3] = m.atom_status[1];
    m.var_of_coord[3] = {2, 0, 0};
    m.var_atom[2] = 3;
    normal_equations(*t);
    // With D along a only, x gets G11 * dx / D = 100 * 0.1 / 1.
    EXPECT_FLOAT_EQ(m.normal_vector[1], 2.0f * m.dist_residual[1] * 10.0f);
    // D and DO are both 1 here and the residual is about 0, so it is this diagonal that really
    // shows the derivative of 10.
    EXPECT_FLOAT_EQ(m.normal_matrix.at(1, 1), 2.0f * 100.0f);
    EXPECT_EQ(m.normal_matrix.at(1, 2), 0.0f);
    EXPECT_EQ(m.normal_matrix.at(2, 2), 1.0f);
    EXPECT_EQ(testing::lines_of(t.listing()),
              (std::vector<std::string>{
                  "", "",
                  "**VARIABLE   2 CAUSES THE MATRIX TO BE SINGULAR OR DEGENERATE.FORCED "
                  "INVARIANT"}));
}

TEST(NormalEquations, TwoDeckAtomsGetDerivativesOfOppositeSign)
{
    TestRun t;
    JobModel& m = t.model();
    two_atoms(m, 0.2f);
    // Lifts the residual to 1.5 - 1 = 0.5. The vector is then 2 * 0.5 * 10 = 10 for atom 1 and -10
    // for atom 2, and the element between them 2 * 10 * (-10) = -200.
    m.do_value[1] = 1.5f;
    normal_equations(*t);
    const float r = 0.5f;
    EXPECT_FLOAT_EQ(m.dist_residual[1], r);
    EXPECT_FLOAT_EQ(m.normal_vector[1], 2.0f * r * 10.0f);
    EXPECT_FLOAT_EQ(m.normal_vector[2], -2.0f * r * 10.0f);
    EXPECT_FLOAT_EQ(m.normal_matrix.at(1, 2), -200.0f);
    EXPECT_FLOAT_EQ(m.r_factor, r);
    EXPECT_FALSE(std::isfinite(m.sigma));  // one distance, two variables: no SIGMA to show
}

TEST(NormalEquations, SoftRestrictionAndRatioTerms)
{
    TestRun t;
    JobModel& m = t.model();
    two_atoms(m, 0.2f);
    m.do_value[1] = 1.5f;
    // Soft restriction 4 * (x1 - 2 x2) with its current value 0.1.
    m.nlinres = 1;
    m.r_hard[1] = 0;
    m.r_weight[1] = 4.0f;
    m.r_terms[1] = 2;
    m.r_coef[1][1] = 1.0f;
    m.r_code[1][1] = 1;
    m.r_coef[1][2] = -2.0f;
    m.r_code[1][2] = 2;
    // Enters the vector against the sign of each coefficient, pulling the condition towards 0: 10
    // - 2 * 4 * 0.1 = 9.2 for x1 and -10 + 2 * 4 * 2 * 0.1 = -8.4 for x2.
    m.r_constant[1] = 0.1f;
    // The prescribed distance is variable 3 with ratio 2.
    m.const_ratio_cycles = 1;
    m.do_variable[1] = 1;
    m.do_ratio[1] = 2.0f;
    m.ndov = 1;
    // The ratio variable follows the two of the model, so model_var_count stays 2. Its derivative
    // is minus the ratio, which gives -2 * 0.5 * 2 = -2 in the vector and 2 * 2 * 2 = 8 on the
    // diagonal.
    m.nv = 3;
    normal_equations(*t);
    const float r = 0.5f;
    const float g = 10.0f;
    EXPECT_FLOAT_EQ(m.normal_vector[1], 2.0f * r * g - 2.0f * 4.0f * 0.1f);
    EXPECT_FLOAT_EQ(m.normal_vector[2], -2.0f * r * g + 2.0f * 4.0f * 2.0f * 0.1f);
    EXPECT_FLOAT_EQ(m.normal_vector[3], -2.0f * r * 2.0f);
    EXPECT_FLOAT_EQ(m.normal_matrix.at(1, 1), 2.0f * g * g + 8.0f);
    EXPECT_FLOAT_EQ(m.normal_matrix.at(1, 2), -2.0f * g * g - 16.0f);
    EXPECT_FLOAT_EQ(m.normal_matrix.at(2, 2), 2.0f * g * g + 32.0f);
    EXPECT_FLOAT_EQ(m.normal_matrix.at(3, 3), 2.0f * 4.0f);
    EXPECT_FLOAT_EQ(m.normal_matrix.at(1, 3), -2.0f * 2.0f * g);
    EXPECT_FLOAT_EQ(m.normal_matrix.at(2, 3), 2.0f * 2.0f * g);
    // The restriction is no observation of R.
    EXPECT_FLOAT_EQ(m.r_factor, r / 1.0f);
}

TEST(CellDerivatives, SecondDerivativesAreReadyForADelayedNewtonRaphsonStart)
{
    // The mode is switched on by the normal equations, after the metric tensor of the pass.
    JobModel m;
    m.cell = {7.0f, 8.0f, 9.0f, 1.5f, 1.6f, 1.7f};
    m.crystal_class = 1;
    m.refine_cell = 1;
    m.nr_mode = 0;
    m.nr_start_cycle = 3;
    geometry::build_metric_tensor(m);
    // The first two indexes are the cell parameters, the last two the element of G. G11 is a * a,
    // hence 2; G12 is a * b * cos(gamma), hence cos(1.7) for a and b in either order.
    EXPECT_EQ(m.cell_d2g[0][0][0][0], 2.0f);
    EXPECT_EQ(m.cell_d2g[0][1][0][1], std::cos(1.7f));
    EXPECT_EQ(m.cell_d2g[1][0][1][0], std::cos(1.7f));
    // With the mode off and no later start, the second derivatives of the pass before must be
    // gone, while the first ones are still filled: 2 * 7 = 14 for G11 by a.
    m.nr_start_cycle = 0;
    geometry::build_metric_tensor(m);
    EXPECT_EQ(m.cell_d2g[0][0][0][0], 0.0f);
    EXPECT_EQ(m.cell_dg[0][0][0], 14.0f);
}

TEST(RecomputeResiduals, StatisticsOutsideTheCyclesAndRhoWithTheConditions)
{
    struct Case {
        const char* name;
        int state;
        int cycle;
        bool soft;
        float r_factor;
        float rho;
    };
    // D = 1 and DO = 1.5: S = 0.25, R = 0.5; the soft condition adds 4 * 0.1^2.
    const Case CASES[] = {
        {"inside the ordinary cycles R stays", 0, 2, false, 7.0f, 0.25f},
        {"closing pass", 0, 4, false, 0.5f, 0.25f},
        {"converged", 1, 2, false, 0.5f, 0.25f},
        {"soft restriction", 1, 2, true, 0.5f, 0.25f + 4.0f * (0.1f * 0.1f)},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        JobModel m;
        two_atoms(m, 0.2f);
        m.do_value[1] = 1.5f;
        m.distance_count = 1;
        m.nv = 0;
        // Of three cycles, cycle 2 is an ordinary one and 4 lies after the last. State 1 has R
        // worked out anew even in cycle 2.
        m.cycle_count = 3;
        m.current_cycle = c.cycle;
        m.refinement_state = c.state;
        // A value that no case computes, so finding 7 afterwards means R was not touched.
        m.r_factor = 7.0f;
        // Brings rho to 0.25 + 0.04 = 0.29, while R stays at 0.5 because it counts distances only.
        if (c.soft) {
            m.nlinres = 1;
            m.r_hard[1] = 0;
            m.r_weight[1] = 4.0f;
            m.r_constant[1] = 0.1f;
        }
        recompute_residuals(m);
        EXPECT_FLOAT_EQ(m.dist_computed[1], 1.0f);
        EXPECT_FLOAT_EQ(m.dist_residual[1], 0.5f);
        EXPECT_FLOAT_EQ(m.r_factor, c.r_factor);
        EXPECT_FLOAT_EQ(m.rho, c.rho);
    }
}

}  // namespace
}  // namespace zor::refine
