// Inversion of the packed normal matrix: pivoting, the special sizes, the zero-pivot stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "page/program_stop.hpp"
#include "refine/invert.hpp"
#include "test_run.hpp"

namespace zor::refine {
namespace {

using testing::TestRun;

// Fills the packed matrix of `t` from a full row-major n x n matrix.
void set_matrix(TestRun& t, int n, const std::vector<double>& full)
{
    // Only the elements on and above the diagonal are taken from the full matrix, so it must be
    // symmetric. Indexes start at 1 in the model and at 0 in the vector.
    model::JobModel& m = t.model();
    m.nv = n;
    m.normal_matrix.nv = n;
    for (int i = 1; i <= n; ++i)
        for (int k = i; k <= n; ++k)
            m.normal_matrix.at(i, k) =
                static_cast<float>(full[static_cast<std::size_t>((i - 1) * n + (k - 1))]);
}

float element(TestRun& t, int i, int k)
{
    // Only one of the two symmetric elements is stored, so a request below the diagonal is
    // answered with its mirror.
    return i <= k ? t.model().normal_matrix.at(i, k) : t.model().normal_matrix.at(k, i);
}

// For 4 2 / 2 3 the first pivot is 4 and the second is 3 - 2 * 2 / 4 = 2. The determinant is 8,
// which gives 3/8, -2/8 and 4/8.
TEST(Invert, SmallMatricesComeOutInTheirOwnOrder)
{
    struct Case {
        const char* name;
        int n;
        std::vector<double> a;
        std::vector<float> inverse;
        std::vector<float> pivots;
    };
    const Case CASES[] = {
        {"2 x 2", 2, {4, 2, 2, 3}, {0.375f, -0.25f, -0.25f, 0.5f}, {4, 2}},
        // The first of the two largest diagonals is the first pivot; nothing couples.
        {"diagonal 1 5 5", 3, {1, 0, 0, 0, 5, 0, 0, 0, 5},
         {1, 0, 0, 0, 0.2f, 0, 0, 0, 0.2f}, {5, 5, 1}},
        {"one variable", 1, {8}, {0.125f}, {8}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        set_matrix(t, c.n, c.a);
        invert(*t);
        for (int i = 1; i <= c.n; ++i)
            for (int k = 1; k <= c.n; ++k)
                EXPECT_FLOAT_EQ(element(t, i, k),
                                c.inverse[static_cast<std::size_t>((i - 1) * c.n + (k - 1))])
                    << i << "," << k;
        for (int k = 1; k <= c.n; ++k)
            EXPECT_FLOAT_EQ(t.model().pivots[k], c.pivots[static_cast<std::size_t>(k - 1)]);
    }
}

// The inverse is multiplied by the matrix in its original order, so an interchange that was not
// undone would show as a product other than the identity.
TEST(Invert, PivotingUndoesItsInterchanges)
{
    // Pivots in the order 3, then 1, then 2: every interchange path is taken.
    const std::vector<double> a = {2, 1, 0.5, 1, 1, 0.25, 0.5, 0.25, 6};
    TestRun t;
    set_matrix(t, 3, a);
    invert(*t);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            double s = 0.0;
            for (int j = 0; j < 3; ++j)
                s += a[static_cast<std::size_t>(i * 3 + j)] * double{element(t, j + 1, k + 1)};
            EXPECT_NEAR(s, i == k ? 1.0 : 0.0, 1e-6) << i << "," << k;
        }
    EXPECT_EQ(t.model().pivots[1], 6.0f);
}

// The elimination written element by element, in the order of its steps: the inversion must
// give the same floats to the bit, however its loops are arranged. Returns the number of
// interchanges.
int invert_by_elements(model::PackedSymmetric& a, int nv, std::vector<float>& pivots)
{
    int interchanges = 0;
    auto interchange = [&](int k) {
        const int r = static_cast<int>(std::lround(a.at(k - 1, k)));
        if (r == k)
            return;
        ++interchanges;
        std::swap(a.at(k, k), a.at(r, r));
        for (int j = k + 1; j < r; ++j)
            std::swap(a.at(k, j), a.at(j, r));
        for (int j = r + 1; j <= nv; ++j)
            std::swap(a.at(k, j), a.at(r, j));
    };
    for (int k = 1; k <= nv; ++k) {
        int r = k;
        float largest = 0.0f;
        for (int j = k; j <= nv; ++j)
            if (std::fabs(a.at(j, j)) > largest) {
                largest = std::fabs(a.at(j, j));
                r = j;
            }
        a.at(k - 1, k) = static_cast<float>(r);
        interchange(k);
        const float p = a.at(k, k);
        pivots.push_back(p);
        a.at(k, k) = 1.0f / p;
        for (int j = k + 1; j <= nv; ++j)
            a.at(k - 1, j) = -a.at(k, j) / p;
        for (int i = k + 1; i <= nv; ++i)
            for (int j = i; j <= nv; ++j)
                a.at(i, j) += a.at(k, i) * a.at(k - 1, j);
    }
    for (int k = nv - 1; k >= 1; --k) {
        for (int j = k + 1; j <= nv; ++j)
            a.at(k, j) = 0.0f;
        for (int i = k + 1; i <= nv; ++i) {
            const float ti = a.at(k - 1, i);
            for (int j = i; j <= nv; ++j) {
                a.at(k, j) += ti * a.at(i, j);
                if (j != i)
                    a.at(k, i) += a.at(k - 1, j) * a.at(i, j);
            }
            a.at(k, k) += ti * a.at(k, i);
        }
        interchange(k);
    }
    return interchanges;
}

TEST(Invert, SameFloatsAsTheStepsElementByElement)
{
    // Every size up to 20 and some larger ones, around the widths the loops work in (4, 8, 32)
    // and up to the limit. Diagonals of mixed size, so that pivots are interchanged; the
    // sparse matrices leave many elements at zero, where a sum begun in another way would
    // give -0 for +0.
    std::vector<int> sizes(20);
    for (int n = 1; n <= 20; ++n)
        sizes[static_cast<std::size_t>(n - 1)] = n;
    sizes.insert(sizes.end(), {31, 33, 50, 113, 151, model::MAX_VARIABLES});
    for (bool sparse : {false, true})
        for (int n : sizes) {
            SCOPED_TRACE(std::to_string(n) + (sparse ? " sparse" : ""));
            std::mt19937 random(static_cast<unsigned>(n));
            std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
            TestRun t;
            model::JobModel& m = t.model();
            m.nv = n;
            m.normal_matrix.nv = n;
            for (int i = 1; i <= n; ++i)
                for (int k = i; k <= n; ++k) {
                    const float u = uniform(random);
                    m.normal_matrix.at(i, k) = i == k                      ? n * (1.5f + u)
                                               : sparse && (i + k) % 5 != 0 ? 0.0f
                                                                          : u;
                }
            model::PackedSymmetric expected = m.normal_matrix;
            std::vector<float> pivots;
            const int interchanges = invert_by_elements(expected, n, pivots);
            if (n >= 4) {
                EXPECT_GT(interchanges, 0);
            }

            invert(*t);
            int differing = 0;
            for (int i = 1; i <= n; ++i)
                for (int k = i; k <= n; ++k)
                    if (std::memcmp(&m.normal_matrix.at(i, k), &expected.at(i, k),
                                    sizeof(float)) != 0)
                        ++differing;
            EXPECT_EQ(differing, 0);
            for (int k = 1; k <= n; ++k)
                EXPECT_EQ(m.pivots[k], pivots[static_cast<std::size_t>(k - 1)]) << k;
        }
}

// The input has non-zero elements off the diagonal, and with the option set they must neither
// affect the reciprocals nor remain in the result.
TEST(Invert, DiagonalOnlyLeavesNoOffDiagonalElements)
{
    TestRun t;
    t.model().diagonal_only = 1;
    set_matrix(t, 3, {4, 1, 2, 1, 5, 1, 2, 1, 8});
    invert(*t);
    const float diagonal[] = {4.0f, 5.0f, 8.0f};
    for (int i = 1; i <= 3; ++i)
        for (int k = i; k <= 3; ++k)
            EXPECT_EQ(element(t, i, k), i == k ? 1.0f / diagonal[i - 1] : 0.0f);
}

TEST(Invert, VanishingPivotStopsTheProgramWithItsStep)
{
    // Rank 1: after the first elimination the second pivot is exactly 0.
    TestRun t;
    set_matrix(t, 2, {1, 2, 2, 4});
    try {
        invert(*t);
        FAIL() << "no stop";
    } catch (const page::ProgramStop& stop) {
        EXPECT_NE(stop.message.find("DIAGONAL ELEMENT   2 VANISHES"), std::string::npos)
            << stop.message;
    }
    const std::vector<std::string> lines = testing::lines_of(t.listing());
    // The first record carries "O" as its carriage control; the file drops column 1.
    const std::vector<std::string> expected = {
        "", "", "*** WARNING: DIAGONAL ELEMENT   2 VANISHES ***", "", "JOB KILLED BY INVERT"};
    EXPECT_EQ(lines, expected) << t.listing();
}

// Checks the largest size against an independent method. Adding the identity keeps every
// eigenvalue at 1 or more, so no pivot can vanish.
TEST(Invert, LargestMatrixMatchesADoublePrecisionInverse)
{
    // A = B B^T / n + I: symmetric, positive definite, condition number of a few hundred.
    const int n = model::MAX_VARIABLES;
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> b(static_cast<std::size_t>(n * n));
    for (double& x : b)
        x = uniform(random);
    std::vector<double> a(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) {
            double s = i == k ? 1.0 : 0.0;
            for (int j = 0; j < n; ++j)
                s += b[static_cast<std::size_t>(i * n + j)] *
                     b[static_cast<std::size_t>(k * n + j)] / n;
            a[static_cast<std::size_t>(i * n + k)] = s;
        }
    TestRun t;
    set_matrix(t, n, a);
    // The matrix as stored, in double, inverted by Gauss-Jordan with partial pivoting.
    std::vector<double> work(static_cast<std::size_t>(n * n));
    std::vector<double> inverse(static_cast<std::size_t>(n * n), 0.0);
    // The reference starts from the stored floats, not from the doubles they were rounded from;
    // otherwise the rounding of the input would count as an error of the inversion.
    for (int i = 0; i < n; ++i) {
        inverse[static_cast<std::size_t>(i * n + i)] = 1.0;
        for (int k = 0; k < n; ++k)
            work[static_cast<std::size_t>(i * n + k)] = element(t, i + 1, k + 1);
    }
    auto w = [&](std::vector<double>& v, int i, int k) -> double& {
        return v[static_cast<std::size_t>(i * n + k)];
    };
    // Each column step applies the same row operations to both matrices. When the work matrix has
    // become the identity, the other one holds the inverse.
    for (int c = 0; c < n; ++c) {
        int best = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(w(work, r, c)) > std::fabs(w(work, best, c)))
                best = r;
        for (int k = 0; k < n; ++k) {
            std::swap(w(work, c, k), w(work, best, k));
            std::swap(w(inverse, c, k), w(inverse, best, k));
        }
        // A copy is needed, because the loop overwrites this very element when k reaches c.
        const double p = w(work, c, c);
        for (int k = 0; k < n; ++k) {
            w(work, c, k) /= p;
            w(inverse, c, k) /= p;
        }
        for (int r = 0; r < n; ++r) {
            if (r == c)
                continue;
            // Copied for the same reason as the pivot: the loop below sets this element to zero on
            // its way.
            const double f = w(work, r, c);
            if (f == 0.0)
                continue;
            for (int k = 0; k < n; ++k) {
                w(work, r, k) -= f * w(work, c, k);
                w(inverse, r, k) -= f * w(inverse, c, k);
            }
        }
    }

    // Runs only after the reference is complete, since it replaces the matrix the reference was
    // read from.
    invert(*t);
    double largest = 0.0;
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        for (int k = i; k < n; ++k) {
            largest = std::max(largest, std::fabs(w(inverse, i, k)));
            worst = std::max(worst, std::fabs(double{element(t, i + 1, k + 1)} - w(inverse, i, k)));
        }
    // Single precision times the condition number of the matrix, a few hundred.
    EXPECT_LT(worst, 1e-3 * largest);
    // The error bound is relative to the largest element, so the size of that element is checked
    // on its own.
    EXPECT_GT(largest, 0.1);
}

}  // namespace
}  // namespace zor::refine
