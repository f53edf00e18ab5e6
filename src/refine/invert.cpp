// Symmetric Gauss-Jordan inversion of the packed normal matrix, in place.
//
// Row 0 of the packed storage (slots 1..NV) is the work row: in step K the slots (K-1, K)
// and (K-1, j > K) hold the pivot's index and the multipliers T_j of that step. For K > 1
// those slots are row K-1 of the matrix, whose values the forward phase no longer needs.
#include "refine/invert.hpp"

#include <cmath>
#include <utility>

#include "listing/program_stop.hpp"
#include "io/layout.hpp"

namespace zor::refine {
namespace {

using model::PackedSymmetric;

const io::Layout PIVOT_VANISHES{
    "('O',/,/,' *** ','WARNING: DIAGONAL ELEMENT',I4,' VANISHES',' ***',/,/,' ',"
    "'JOB KILLED BY INVERT')"};

// Swaps variables k and r within rows and columns k..nv; r is read back from the work slot.
void interchange(PackedSymmetric& a, int nv, int k)
{
    // The index was stored as a float, so round it when read back.
    const int r = static_cast<int>(std::lround(a.at(k - 1, k)));
    if (r == k)
        return;
    std::swap(a.at(k, k), a.at(r, r));
    for (int j = k + 1; j < r; ++j)
        std::swap(a.at(k, j), a.at(j, r));
    for (int j = r + 1; j <= nv; ++j)
        std::swap(a.at(k, j), a.at(r, j));
}

}  // namespace

void invert(Run& run)
{
    model::JobModel& m = run.model;
    const int nv = m.nv;
    PackedSymmetric& a = m.normal_matrix;
    a.nv = nv;
    if (nv == 0)
        return;
    if (nv == 1) {
        // The one elimination step of a 1 x 1 matrix has the element as its pivot.
        m.pivots[1] = a.at(1, 1);
        a.at(1, 1) = 1.0f / a.at(1, 1);
        return;
    }
    if (m.diagonal_only == 1) {
        for (int i = 1; i <= nv; ++i) {
            a.at(i, i) = 1.0f / a.at(i, i);
            for (int j = i + 1; j <= nv; ++j)
                a.at(i, j) = 0.0f;
        }
        return;
    }

    for (int k = 1; k <= nv; ++k) {
        int r = k;
        float largest = 0.0f;
        for (int j = k; j <= nv; ++j)
            if (std::fabs(a.at(j, j)) > largest) {
                largest = std::fabs(a.at(j, j));
                r = j;
            }
        a.at(k - 1, k) = static_cast<float>(r);
        interchange(a, nv, k);

        const float p = a.at(k, k);
        if (p == 0.0f)
            listing::stop_program(run, PIVOT_VANISHES, k);
        m.pivots[k] = p;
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
        interchange(a, nv, k);
    }
}

}  // namespace zor::refine
