// Symmetric Gauss-Jordan inversion of the packed normal matrix, in place.
//
// Row 0 of the packed storage (slots 1..NV) is the work row: in step K the slots (K-1, K)
// and (K-1, j > K) hold the pivot's index and the multipliers T_j of that step. For K > 1
// those slots are row K-1 of the matrix, whose values the forward phase no longer needs.
#include "refine/invert.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "page/program_stop.hpp"
#include "io/layout.hpp"
#include "refine/row_operations.hpp"

namespace zor::refine {
namespace {

using model::PackedSymmetric;

const io::Layout PIVOT_VANISHES{
    "('O',/,/,' *** ','WARNING: DIAGONAL ELEMENT',I4,' VANISHES',' ***',/,/,' ',"
    "'JOB KILLED BY INVERT')"};

// The packed matrix without a bounds check on every element: made once the table is known to
// hold every slot (i, j), 0 <= i <= j <= NV, of the matrix being inverted.
class Slots {
public:
    Slots(PackedSymmetric& a, int nv) : nv_(nv), first_(&a.at(0, 1))
    {
        a.at(nv, nv);  // the last slot: throws when the table cannot hold the matrix
    }
    float& at(int i, int j) const { return first_[nv_ * i + j - i * (i - 1) / 2 - 1]; }
    // Slots (i, j) to (i, NV) follow one another.
    float* row(int i, int j) const { return &at(i, j); }

private:
    int nv_;
    float* first_;  // slot (0, 1)
};

// Swaps variables k and r within rows and columns k..nv; r is read back from the work slot.
void interchange(const Slots& a, int nv, int k)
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

// (K, m) += T_j (m, j) for j = m+1..NV in increasing j, for m = K+1..NV-1. The sums of
// four rows run side by side, each in its own order, so that no add waits for the one before.
void row_sums(const Slots& a, int nv, int k)
{
    const float* const t = a.row(k - 1, k + 1);  // t[j - k - 1] is T_j
    float* const row_k = a.row(k, k + 1);        // row_k[m - k - 1] is (K, m)
    int m = k + 1;
    for (; m + 3 < nv; m += 4) {
        std::array<float, 4> sum{};
        std::array<const float*, 4> r{};  // r[q][j - m - q] is (m + q, j)
        // Row m + q starts at j = m + q + 1; up to m + 3 the rows are taken one at a time.
        for (int q = 0; q < 4; ++q) {
            sum[q] = row_k[m + q - k - 1];
            r[q] = a.row(m + q, m + q);
            for (int j = m + q + 1; j < m + 4; ++j)
                sum[q] += t[j - k - 1] * r[q][j - m - q];
        }
        for (int j = m + 4; j <= nv; ++j) {
            const float tj = t[j - k - 1];
            sum[0] += tj * r[0][j - m];
            sum[1] += tj * r[1][j - m - 1];
            sum[2] += tj * r[2][j - m - 2];
            sum[3] += tj * r[3][j - m - 3];
        }
        for (int q = 0; q < 4; ++q)
            row_k[m + q - k - 1] = sum[q];
    }
    for (; m < nv; ++m) {
        const float* const r = a.row(m, m);  // r[j - m] is (m, j)
        float sum = row_k[m - k - 1];
        for (int j = m + 1; j <= nv; ++j)
            sum += t[j - k - 1] * r[j - m];
        row_k[m - k - 1] = sum;
    }
}

}  // namespace

void invert(Run& run)
{
    model::JobModel& m = run.model;
    const int nv = m.nv;
    m.normal_matrix.nv = nv;
    if (nv == 0)
        return;
    const Slots a(m.normal_matrix, nv);
    if (nv == 1) {
        // The one elimination step of a 1 x 1 matrix has the element as its pivot.
        m.pivots[1] = a.at(1, 1);
        a.at(1, 1) = 1.0f / a.at(1, 1);
        return;
    }
    if (m.diagonal_only == 1) {
        // Under the diagonal approximation the diagonal elements are the eigenvalues.
        for (int i = 1; i <= nv; ++i) {
            m.pivots[i] = a.at(i, i);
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
            page::stop_program(run, PIVOT_VANISHES, k);
        m.pivots[k] = p;
        a.at(k, k) = 1.0f / p;
        if (k == nv)
            break;
        float* const t = a.row(k - 1, k + 1);  // t[j - k - 1] is T_j
        const float* const row_k = a.row(k, k + 1);
        for (int j = 0; j < nv - k; ++j)
            t[j] = -row_k[j] / p;
        // Each element of the trailing triangle takes one product: row by row, in any order.
        for (int i = k + 1; i <= nv; ++i)
            multiply_add(a.row(i, i), t + (i - k - 1), a.at(k, i), nv - i + 1);
    }

    // Row K of the inverse, from the rows below it. (K, m) collects T_i (i, m) for i = K+1..m
    // in that order, then T_j (m, j) for j = m+1..NV in that order, and is final from there on;
    // (K, K) then adds T_i (K, i) for i = K+1..NV. Each element keeps that order of additions,
    // so the first part runs along rows and the sums of the second run four at a time.
    for (int k = nv - 1; k >= 1; --k) {
        const float* const t = a.row(k - 1, k + 1);  // t[j - k - 1] is T_j
        float* const row_k = a.row(k, k + 1);        // row_k[j - k - 1] is (K, j)
        std::fill(row_k, row_k + (nv - k), 0.0f);
        for (int i = k + 1; i <= nv; ++i)
            multiply_add(row_k + (i - k - 1), a.row(i, i), t[i - k - 1], nv - i + 1);
        row_sums(a, nv, k);
        float& diagonal = a.at(k, k);
        for (int i = k + 1; i <= nv; ++i)
            diagonal += t[i - k - 1] * row_k[i - k - 1];
        interchange(a, nv, k);
    }
}

}  // namespace zor::refine
