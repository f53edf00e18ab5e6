// The statistics listing: normal matrix and vector, eigenvalues, esds and correlations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/metric_tensor.hpp"
#include "io/layout.hpp"
#include "listing/listing_rows.hpp"
#include "listing/statistics.hpp"
#include "test_run.hpp"

namespace zor::listing {
namespace {

using model::JobModel;
using model::Label;
using testing::field;
using testing::find_line;
using testing::lines_of;
using testing::row;
using testing::slice;
using testing::TestRun;

// A matrix of nv variables whose element (i, k) is i + k/100, and a vector of i/10.
void numbered_matrix(JobModel& m, int nv)
{
    // The model and its matrix hold separate counts. Both are set to the same value before any
    // element is filled.
    m.nv = nv;
    m.normal_matrix.nv = nv;
    for (int i = 1; i <= nv; ++i) {
        m.normal_vector[i] = static_cast<float>(i) / 10.0f;
        // Starting at the diagonal fills the upper triangle alone, so callers may expect values
        // just for k >= i. Element (2, 11) becomes 2.11, for example.
        for (int k = i; k <= nv; ++k)
            m.normal_matrix.at(i, k) = static_cast<float>(i) + static_cast<float>(k) / 100.0f;
    }
}

// The value records of a matrix row: those after its ROW record up to the next ROW record
// or the blank record after the matrix.
int value_records(const std::vector<std::string>& lines, std::size_t row_record)
{
    // The ROW record itself is not counted. Reaching the end of the listing also stops the count,
    // so a last row without a blank after it still gives a number.
    int n = 0;
    for (std::size_t i = row_record + 1;
         i < lines.size() && !lines[i].empty() && lines[i].rfind("ROW ", 0) != 0; ++i)
        ++n;
    return n;
}

// The listing is walked from row to row, with the value records counted under each ROW heading,
// and then the vector is measured from its title to the end of the listing. The sizes lie on both
// sides of the ten-value limit.
TEST(NormalMatrixListing, TenValuesToARecordAndABlankAfterAPartialVector)
{
    struct Case {
        int nv;
        std::vector<int> row_records;  // records after each ROW record
        int vector_records;            // including the blank one after a partial record
    };
    // With 11 variables, row 1 has 11 elements and needs two records, while row 2 starts at its
    // diagonal and fits its 10 into one. The vector then takes two records plus a blank, hence 3.
    // With 10 variables the vector record is full and no blank follows, hence 1.
    const Case CASES[] = {
        {10, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},
        {11, {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 3},
        {3, {1, 1, 1}, 2},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.nv);
        TestRun t;
        JobModel& m = t.model();
        numbered_matrix(m, c.nv);
        int converged = 0;
        statistics_listing(*t, 0, converged);
        const std::vector<std::string> lines = lines_of(t.listing());
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(slice(lines, 0, 4), (std::vector<std::string>{"", "", "NORMAL MATRIX", ""}));
        // The search resumes one line past the previous match, so the first one starts at index 4,
        // after the heading, and the rows must come in ascending order.
        std::size_t at = 3;
        for (int i = 1; i <= c.nv; ++i) {
            at = find_line(lines, "ROW ", at + 1);
            // A failed search returns the line count, so the loop has to stop here before that
            // value is used as an index.
            ASSERT_LT(at, lines.size());
            // The row number is right-aligned in four columns: three spaces before 1 to 9, two
            // before 10 and 11.
            EXPECT_EQ(lines[at],
                      row({{2, "ROW "}, {6, std::string(3 - (i >= 10), ' ') + std::to_string(i)}}));
            EXPECT_EQ(value_records(lines, at), c.row_records[static_cast<std::size_t>(i - 1)]);
        }
        const std::size_t vector = find_line(lines, "NORMAL VECTOR");
        ASSERT_LT(vector, lines.size());
        EXPECT_EQ(lines[vector - 1], "");  // the single blank after the matrix
        EXPECT_EQ(lines[vector + 1], "");
        // The 2 takes off the title and the blank below it. What remains are the value records
        // and, after a partial one, the closing blank.
        EXPECT_EQ(static_cast<int>(lines.size() - vector - 2), c.vector_records);
        if (c.nv % 10 != 0) {
            EXPECT_EQ(lines.back(), "");
        }
        EXPECT_EQ(converged, 0);
    }
}

TEST(NormalMatrixListing, ElementsInExponentFormFromTheDiagonalOn)
{
    TestRun t;
    JobModel& m = t.model();
    numbered_matrix(m, 11);
    // The negative value takes all 11 columns of its field, so it must join the number before it
    // without a space. The NaN must come out as a field of asterisks and leave its neighbours in
    // place.
    m.normal_matrix.at(2, 11) = -12345.678f;
    m.normal_matrix.at(2, 3) = std::numeric_limits<float>::quiet_NaN();
    int converged = 0;
    statistics_listing(*t, 0, converged);
    const std::vector<std::string> lines = lines_of(t.listing());
    // Four spaces before the digit keep this prefix from matching rows 10 and 11, which have
    // three.
    const std::size_t first = find_line(lines, "ROW    1");
    EXPECT_EQ(lines[first + 1],
              " 0.1010E+01 0.1020E+01 0.1030E+01 0.1040E+01 0.1050E+01 0.1060E+01 0.1070E+01"
              " 0.1080E+01 0.1090E+01 0.1100E+01");
    EXPECT_EQ(lines[first + 2], " 0.1110E+01");
    // Row 2 begins at element (2, 2), so its ten values end with (2, 11) and fill one record
    // exactly.
    const std::size_t second = find_line(lines, "ROW    2");
    EXPECT_EQ(lines[second + 1],
              " 0.2020E+01*********** 0.2040E+01 0.2050E+01 0.2060E+01 0.2070E+01 0.2080E+01"
              " 0.2090E+01 0.2100E+01-0.1235E+05");
    const std::size_t vector = find_line(lines, "NORMAL VECTOR");
    EXPECT_EQ(slice(lines, vector + 2, 3),
              (std::vector<std::string>{" 0.1000E+00 0.2000E+00 0.3000E+00 0.4000E+00 0.5000E+00"
                                        " 0.6000E+00 0.7000E+00 0.8000E+00 0.9000E+00 0.1000E+01",
                                        " 0.1100E+01", ""}));
}

TEST(EigenvalueListing, PivotsAfterConvergenceAndTheFlagCleared)
{
    TestRun t;
    JobModel& m = t.model();
    numbered_matrix(m, 2);
    // These differ from the numbered matrix elements, so the expected record can come from the
    // pivots alone.
    m.pivots[1] = 250.0f;
    m.pivots[2] = 0.5f;
    int converged = 1;
    // The converged flag wins over the correlation flag.
    statistics_listing(*t, 1, converged);
    EXPECT_EQ(converged, 0);
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{"APPROXIMATE EIGENVALUES OF MATRIX (LAST CYCLE):", "",
                                        " 0.2500E+03 0.5000E+00", ""}));
    // The count matches the four lines written: title, blank, one partial record of two values and
    // its closing blank.
    EXPECT_EQ(m.line_count, 4);
}

TEST(NormalMatrixListing, AMatrixThatDoesNotFitStartsANewPage)
{
    // The two cases sit on either side of the limit: 47 + 8 = 55 lines stay on the page, 48 + 8 =
    // 56 do not.
    struct Case {
        int line_count;
        bool new_page;
    };
    // NV = 12 keeps 12 / 10 + 7 = 8 lines together with the heading.
    for (const Case& c : {Case{47, false}, Case{48, true}}) {
        SCOPED_TRACE(c.line_count);
        TestRun t;
        JobModel& m = t.model();
        numbered_matrix(m, 12);
        m.line_count = c.line_count;
        int converged = 0;
        statistics_listing(*t, 0, converged);
        const std::vector<std::string> lines = lines_of(t.listing());
        // A new page puts its header at index 3. Without one, that line is the blank below the
        // matrix title.
        EXPECT_EQ(testing::is_page_header(lines[3]), c.new_page);
    }
}

// ---------------------------------------------------------------------------------------
// Esds and correlations.

// Two atoms in a cubic cell of 10: A1 with x and z refined (variables 1, 2), B2 with y
// (variable 3), the cell edge a as variable 4; 30 distances between them, 2 soft and 1 hard
// restriction: 30 + 3 - 1 observations against 4 variables.
void refined_pair(JobModel& m)
{
    // The cell has to be filled first, because the metric tensor is built from its edges and
    // angles.
    testing::cubic_cell(m, 10.0f);
    geometry::build_metric_tensor(m);
    m.atom_count = 2;
    m.total_atoms = 2;
    m.atom_label[1] = Label("A1");
    m.atom_label[2] = Label("B2");
    // The atoms differ by 0.15 in x, which is 1.5 along an edge of 10. The observed distances
    // below cycle through 1.51, 1.52 and 1.50 around it.
    m.atom_xyz[1] = {0.1f, 0.2f, 0.3f};
    m.atom_xyz[2] = {0.25f, 0.2f, 0.3f};
    // Zero marks a coordinate that is not refined. The entries below are the reverse map, from
    // variable to atom and to kind 1, 2 or 3 for x, y or z, and both directions must agree.
    m.var_of_coord[1] = {1, 0, 2};
    m.var_of_coord[2] = {0, 3, 0};
    m.var_atom[1] = 1;
    m.var_kind[1] = 1;
    m.var_atom[2] = 1;
    m.var_kind[2] = 3;
    m.var_atom[3] = 2;
    m.var_kind[3] = 2;
    // Three coordinate variables and one cell variable must add up to the 4 used for the model and
    // matrix sizes. The cell variable comes last, as number 4.
    m.coord_var_count = 3;
    m.cell_var_count = 1;
    m.cell_var_param = {1, 0, 0, 0, 0, 0};
    m.model_var_count = 4;
    m.nv = 4;
    m.distance_count = 30;
    for (int k = 1; k <= 30; ++k) {
        m.dist_atom1[k] = 1;
        m.dist_atom2[k] = 2;
        m.dist_do[k] = k;
        m.do_value[k] = 1.5f + 0.01f * static_cast<float>(k % 3);
        m.dist_weight[k] = 1.0f;
        m.dist_symmetry[k] = 0;
    }
    m.do_count = 30;
    m.sum_wdo_sq = 70.0f;
    // The hard restriction is the second of the three, so weights and constants are given just for
    // the first and third.
    m.nlinres = 3;
    m.nhard = 1;
    m.r_hard[1] = 0;
    m.r_hard[2] = 1;
    m.r_hard[3] = 0;
    m.r_weight[1] = 4.0f;
    m.r_weight[3] = 1.0f;
    m.r_constant[1] = 0.01f;
    m.r_constant[3] = -0.02f;
    m.rho = 0.0005f;
    m.sigma = 0.004f;
    m.refinement_state = 1;
    m.normal_matrix.nv = 4;
    // An inverse: variances 4e-6, 9e-6, 1e-6, 2.5e-5 and a few covariances.
    const float inverse[4][4] = {{4e-6f, 3e-6f, 1e-6f, 0.0f},
                                 {0.0f, 9e-6f, 0.0f, -1.2e-5f},
                                 {0.0f, 0.0f, 1e-6f, 0.0f},
                                 {0.0f, 0.0f, 0.0f, 2.5e-5f}};
    // The table counts from zero and the matrix from one. The zeros below the table's diagonal are
    // never read.
    for (int i = 1; i <= 4; ++i)
        for (int k = i; k <= 4; ++k)
            m.normal_matrix.at(i, k) = inverse[i - 1][k - 1];
}

// The scale of the esds from RHO as the model holds it: M - NV = 30 + 2 - 4 = 28.
float coordinate_scale(const JobModel& m) { return std::sqrt(2.0f * m.rho / 28.0f); }

// Two scales are at work: coordinates use the one from RHO and the degrees of freedom, the cell
// edge the one from SIGMA. A parameter that is not refined prints as zero.
TEST(EsdListing, CoordinateEsdsScaledByRhoAndCellEsdsBySigma)
{
    TestRun t;
    JobModel& m = t.model();
    refined_pair(m);
    m.correlation_mode = 1;
    int converged = 0;
    statistics_listing(*t, 1, converged);
    const std::vector<std::string> lines = lines_of(t.listing());
    // The listing scales by what it is given: the distances would give another RHO.
    EXPECT_EQ(m.rho, 0.0005f);
    EXPECT_EQ(m.sigma, 0.004f);

    // With RHO = 0.0005 this is sqrt(0.001 / 28), about 0.00598, so the esd of x in A1 is 0.002
    // times that, about 1.2e-5.
    const float s = coordinate_scale(m);
    const std::string esds = row({{2, "A1"},
                                  {9, field("(E10.4)", std::sqrt(4e-6f) * s)},
                                  {21, "0.0000E+00"},
                                  {33, field("(E10.4)", std::sqrt(9e-6f) * s)}});
    const std::size_t title = find_line(lines, "ESTIMATED STANDARD DEVIATIONS");
    EXPECT_EQ(title, 3u);
    EXPECT_EQ(slice(lines, title + 1, 5),
              (std::vector<std::string>{"", row({{1, " ATOM"}, {14, "X"}, {26, "Y"}, {38, "Z"}}),
                                        "", esds,
                                        row({{2, "B2"},
                                             {9, "0.0000E+00"},
                                             {21, field("(E10.4)", std::sqrt(1e-6f) * s)},
                                             {33, "0.0000E+00"}})}));
    // The edge has variance 2.5e-5, so its esd is 0.005 * 0.004 * 1.4142, about 2.83e-5. The other
    // five cell parameters are not refined.
    EXPECT_EQ(
        slice(lines, title + 6, 4),
        (std::vector<std::string>{
            "", row({{8, "A"}, {20, "B"}, {32, "C"}, {41, "ALPHA"}, {53, "BETA"}, {65, "GAMMA"}}),
            "",
            row({{2, field("(E10.4)", std::sqrt(2.5e-5f) * (m.sigma * 1.4142f))},
                 {14, "0.0000E+00"},
                 {26, "0.0000E+00"},
                 {38, "0.0000E+00"},
                 {50, "0.0000E+00"},
                 {62, "0.0000E+00"}})}));
}

// Two separate causes are set up together: 2 + 2 - 4 = 0 degrees of freedom leave the coordinates
// without a scale, and a negative diagonal leaves the cell edge without a square root.
TEST(EsdListing, NoScaleOrNoPositiveDiagonalPrintsAsterisks)
{
    TestRun t;
    JobModel& m = t.model();
    refined_pair(m);
    // As many observations as variables: 2 distances, the 2 soft restrictions.
    m.distance_count = 2;
    m.nlinres = 2;
    m.nhard = 0;
    // The shared setup made the second restriction hard and gave it no weight. Here it must count
    // as a soft observation, so both are changed.
    m.r_hard[2] = 0;
    m.r_weight[2] = 1.0f;
    // The tests with a negative mode read the whole correlation matrix, those with mode 1 the list
    // of large elements.
    m.correlation_mode = -1;
    m.normal_matrix.at(4, 4) = -1e-6f;
    int converged = 0;
    statistics_listing(*t, 1, converged);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::string stars(10, '*');
    const std::size_t title = find_line(lines, "ESTIMATED STANDARD DEVIATIONS");
    // The unrefined y keeps its zero: asterisks stand for a refined value that cannot be computed,
    // not for a missing variable.
    EXPECT_EQ(lines[title + 4], row({{2, "A1"}, {9, stars}, {21, "0.0000E+00"}, {33, stars}}));
    EXPECT_EQ(lines[title + 9].substr(0, 10), stars);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("NaN"), std::string::npos) << line;
        EXPECT_EQ(line.find("Inf"), std::string::npos) << line;
    }
    // The cell variable's correlations have no value either.
    const std::size_t matrix = find_line(lines, "CORRELATION MATRIX");
    // Searching from the matrix title on keeps the match inside this section.
    const std::size_t row4 = find_line(lines, "ROW    4", matrix);
    EXPECT_EQ(lines[row4 + 1], std::string(11, '*'));
    const std::size_t row1 = find_line(lines, "ROW    1", matrix);
    // Three fields of 11 columns are skipped to reach r(1,4). Its covariance is zero, yet it
    // prints as asterisks because variable 4 has no usable variance.
    EXPECT_EQ(lines[row1 + 1].substr(33), std::string(11, '*'));
}

// Each element is the covariance divided by the root of the two variances, so the diagonal comes
// out as 1 and the scales of the esds play no part.
TEST(CorrelationListing, WholeMatrixRowsFromTheDiagonal)
{
    TestRun t;
    JobModel& m = t.model();
    refined_pair(m);
    m.correlation_mode = -2;
    int converged = 0;
    statistics_listing(*t, 1, converged);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t title = find_line(lines, "CORRELATION MATRIX");
    EXPECT_EQ(lines[title - 1], "");
    EXPECT_EQ(lines[title - 2], "");
    // r(1,2) = 3e-6 / sqrt(4e-6 * 9e-6) = 0.5, r(1,3) = 1e-6 / 2e-6, r(2,4) = -1.2e-5 / 1.5e-5.
    EXPECT_EQ(slice(lines, title + 1, 10),
              (std::vector<std::string>{"", "", "ROW    1",
                                        " 0.1000E+01 0.5000E+00 0.5000E+00 0.0000E+00", "ROW    2",
                                        " 0.1000E+01 0.0000E+00-0.8000E+00", "ROW    3",
                                        " 0.1000E+01 0.0000E+00", "ROW    4", " 0.1000E+01"}));
    EXPECT_EQ(lines.back(), "");
}

// Variables 1 to 4 are named as x and z of A1, y of B2 and the cell edge. Pairs are expected in
// row order: (1,2), (1,3), then (2,4).
TEST(CorrelationListing, LargeElementsWithTheirNamesAboveTheThreshold)
{
    struct Case {
        float threshold;
        std::vector<std::string> pairs;
    };
    const std::string x_z =
        row({{2, "A1"}, {8, " X"}, {13, "-"}, {17, "A1"}, {23, " Z"}, {33, "0.5000E+00"}});
    const std::string x_y =
        row({{2, "A1"}, {8, " X"}, {13, "-"}, {17, "B2"}, {23, " Y"}, {33, "0.5000E+00"}});
    // The value field has ten columns, so a negative number drops the zero before its point to
    // fit.
    const std::string z_a =
        row({{2, "A1"}, {8, " Z"}, {13, "-"}, {17, "CELL"}, {23, " A"}, {33, "-.8000E+00"}});
    // The comparison uses the magnitude, so -0.8 passes a threshold of 0.5. When nothing passes,
    // one NONE record takes the place of the list.
    const Case CASES[] = {
        {0.5f, {z_a}},               // exactly the threshold is not listed
        {0.4999f, {x_z, x_y, z_a}},  // just below it is
        {0.81f, {" NONE"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.threshold);
        TestRun t;
        JobModel& m = t.model();
        refined_pair(m);
        m.correlation_mode = 1;
        m.correlation_test = c.threshold;
        int converged = 0;
        statistics_listing(*t, 1, converged);
        const std::vector<std::string> lines = lines_of(t.listing());
        const std::size_t title = find_line(lines, "ELEMENTS OF CORRELATION MATRIX IN MAGNITUDE");
        ASSERT_LT(title, lines.size());
        // The searched title text is 43 characters long, so the rest holds the threshold. Two
        // decimals show 0.4999 as 0.50, the same heading as the first case although the lists
        // differ.
        EXPECT_EQ(lines[title].substr(43), " GREATER THAN" + field("(F5.2)", c.threshold));
        std::vector<std::string> expected = {""};
        // The case text still carries its carriage control column, which the lines read back do
        // not have.
        for (const std::string& p : c.pairs)
            expected.push_back(p == " NONE" ? "NONE" : p);
        expected.push_back("");
        // The count is larger than what is left and slice cuts it off, so an extra record after
        // the closing blank would fail the comparison.
        EXPECT_EQ(slice(lines, title + 1, lines.size()), expected);
    }
}

// An angle's own name takes the six columns where an edge has CELL, and the axis letter's field
// stays blank. The covariances are unchanged, so the pair keeps its -0.8.
TEST(CorrelationListing, CellAngleNamesAndBlanks)
{
    TestRun t;
    JobModel& m = t.model();
    refined_pair(m);
    m.cell_var_param = {5, 0, 0, 0, 0, 0};  // beta
    m.correlation_mode = 1;
    int converged = 0;
    statistics_listing(*t, 1, converged);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t pair = find_line(lines, "A1     Z");
    ASSERT_LT(pair, lines.size());
    EXPECT_EQ(
        lines[pair],
        row({{2, "A1"}, {8, " Z"}, {13, "-"}, {17, "BETA  "}, {23, "  "}, {33, "-.8000E+00"}}));
}

}  // namespace
}  // namespace zor::listing
