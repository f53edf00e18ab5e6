// Symmetric Gauss-Jordan inversion of the packed normal matrix, in place.
//
// Row 0 of the packed storage (slots 1..NV) is the work row: in step K the slots (K-1, K)
// and (K-1, j > K) hold the pivot's index and the multipliers T_j of that step. For K > 1
// those slots are row K-1 of the matrix, whose values the forward phase no longer needs.
#include "refine/invert.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "page/program_stop.hpp"
#include "io/layout.hpp"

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
    float* const row_k = a.row(k, k + 1);  // row_k[j - k - 1] is (K, j)
    float* column_r = &a.at(k + 1, r);     // (j, r), one row further on at every j
    for (int j = k + 1; j < r; column_r += nv - j, ++j)
        std::swap(row_k[j - k - 1], *column_r);
    float* const row_r = a.row(r, r + 1);
    for (int j = r + 1; j <= nv; ++j)
        std::swap(row_k[j - k - 1], row_r[j - r - 1]);
}

// The kernels below are written once for a vector of floats, and built twice: with AVX
// vectors of eight for processors that have AVX and with SSE vectors of four for any other
// (the program picks one when it is loaded). Either gives every element the same operations.
using Four = float __attribute__((vector_size(16)));
using Eight = float __attribute__((vector_size(32)));

template <class V>
inline constexpr int LANES = sizeof(V) / sizeof(float);

template <class V>
[[gnu::always_inline]] inline void load(V& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline void store(float* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

// The multipliers T_j = -(K, j) / p into (K-1, j), then (i, j) += (K, i) T_j for
// K < i <= j <= NV: each element of the trailing triangle takes one product, a vector at a
// time. A row's last vector is taken from its values before the step and stored after the
// rest, so that it may overlap the one before it. Returns the next step's pivot: the first
// largest diagonal.
template <class V>
[[gnu::always_inline]] inline int eliminate_with(const Slots& a, int nv, int k, float p)
{
    constexpr int W = LANES<V>;
    float* const t = a.row(k - 1, k + 1);        // t[j - k - 1] is T_j
    const float* const row_k = a.row(k, k + 1);  // row_k[i - k - 1] is (K, i)
    for (int j = 0; j < nv - k; ++j)
        t[j] = -row_k[j] / p;
    float* y = a.row(k + 1, k + 1);  // rows K+1..NV follow one another
    int next = k + 1;
    float largest = 0.0f;
    for (int i = k + 1; i <= nv; ++i) {
        const float* const x = t + (i - k - 1);
        const float s = row_k[i - k - 1];
        const int n = nv - i + 1;
        // The new diagonal, as the row's update makes it, to choose the next pivot.
        const float diagonal = std::fabs(y[0] + s * x[0]);
        next = diagonal > largest ? i : next;
        largest = diagonal > largest ? diagonal : largest;
        if (n >= W) {
            const V sv = s - V{};  // s in every lane (s - 0 is s to the bit, -0 included)
            V xv;
            V yv;
            load(xv, x + n - W);
            load(yv, y + n - W);
            const V last = yv + sv * xv;
            for (int j = 0; j + W < n; j += W) {
                load(xv, x + j);
                load(yv, y + j);
                yv = yv + sv * xv;
                store(y + j, yv);
            }
            store(y + n - W, last);
        } else {
            for (int j = 0; j < n; ++j)
                y[j] += s * x[j];
        }
        y += n;
    }
    return next;
}

__attribute__((target("default"))) int eliminate(const Slots& a, int nv, int k, float p)
{
    return eliminate_with<Four>(a, nv, k, p);
}

__attribute__((target("avx"))) int eliminate(const Slots& a, int nv, int k, float p)
{
    return eliminate_with<Eight>(a, nv, k, p);
}

// The inverse's rows already made, square: row K of the inverse comes from rows K+1..NV
// whole, so the rows below it are kept as full rows (both triangles) rather than packed.
// Rows start on 32-byte boundaries, for the loads of column_sums.
class Square {
public:
    static constexpr int COLUMN_BLOCK = 32;

    // The store is the run's, kept from one inversion to the next.
    Square(std::vector<float>& store, int nv) : stride_((nv + 7) / 8 * 8)
    {
        // column_sums reads up to a block of columns past the end of the last row.
        const std::size_t size = static_cast<std::size_t>(stride_) * nv + COLUMN_BLOCK + 8;
        if (store.size() < size)
            store.assign(size, 0.0f);
        void* first = store.data();
        std::size_t space = store.size() * sizeof(float);
        first_ = static_cast<float*>(std::align(32, sizeof(float), first, space));
    }
    float* row(int i) const { return first_ + stride_ * (i - 1); }  // row(i)[j - 1] is (i, j)
    float& at(int i, int j) const { return row(i)[j - 1]; }
    int stride() const { return stride_; }

private:
    int stride_;
    float* first_ = nullptr;
};

// y[c] = sum of t[i] x[i * stride + c] for i = 0..rows-1 in increasing i, for c = begin..end-1:
// every element keeps its own sequence of multiplies and adds. A block of 32 columns at a
// time, its sums side by side, from a column on a 32-byte boundary (the columns before begin
// are summed and dropped). Returns diagonal plus t[c - begin] y[c] for c = begin..end-1 in
// increasing c, taken block by block so that this one long chain of additions runs beside the
// next block's sums.
template <class V>
[[gnu::always_inline]] inline float column_sums_with(float* y, const float* x, int stride,
                                                     const float* t, int rows, int begin,
                                                     int end, float diagonal)
{
    constexpr int W = LANES<V>;
    constexpr int WIDTH = Square::COLUMN_BLOCK / W;
    for (int c = begin / 8 * 8; c < end; c += Square::COLUMN_BLOCK) {
        V sum[WIDTH];
        for (V& s : sum)
            s = V{};
        const float* xi = x + c;
        for (int i = 0; i < rows; ++i, xi += stride) {
            const V ti = t[i] - V{};
            for (int w = 0; w < WIDTH; ++w) {
                V v;
                load(v, xi + W * w);
                sum[w] = sum[w] + ti * v;
            }
        }
        for (int j = std::max(c, begin); j < std::min(c + Square::COLUMN_BLOCK, end); ++j) {
            y[j] = sum[(j - c) / W][(j - c) % W];
            diagonal += t[j - begin] * y[j];
        }
    }
    return diagonal;
}

__attribute__((target("default"))) float column_sums(float* y, const float* x, int stride,
                                                      const float* t, int rows, int begin,
                                                      int end, float diagonal)
{
    return column_sums_with<Four>(y, x, stride, t, rows, begin, end, diagonal);
}

__attribute__((target("avx"))) float column_sums(float* y, const float* x, int stride,
                                                  const float* t, int rows, int begin, int end,
                                                  float diagonal)
{
    return column_sums_with<Eight>(y, x, stride, t, rows, begin, end, diagonal);
}

// Interchange of variables k and r of the inverse's rows k..NV, as interchange does in the
// packed matrix: rows, then columns.
void interchange(const Square& f, int nv, int k, int r)
{
    if (r == k)
        return;
    for (int j = k; j <= nv; ++j)
        std::swap(f.at(k, j), f.at(r, j));
    for (int i = k; i <= nv; ++i)
        std::swap(f.at(i, k), f.at(i, r));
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

    int r = 1;  // the pivot of step K: the first largest diagonal of rows K..NV
    float largest = 0.0f;
    for (int j = 1; j <= nv; ++j)
        if (std::fabs(a.at(j, j)) > largest) {
            largest = std::fabs(a.at(j, j));
            r = j;
        }
    for (int k = 1; k <= nv; ++k) {
        a.at(k - 1, k) = static_cast<float>(r);
        interchange(a, nv, k);

        const float p = a.at(k, k);
        if (p == 0.0f)
            page::stop_program(run, PIVOT_VANISHES, k);
        m.pivots[k] = p;
        a.at(k, k) = 1.0f / p;
        if (k == nv)
            break;
        r = eliminate(a, nv, k, p);
    }

    // Row K of the inverse, from the rows below it. (K, m) collects T_i (i, m) for i = K+1..NV
    // in that order, where (i, m) for i > m is the element (m, i); (K, K) then adds T_i (K, i)
    // for i = K+1..NV.
    const Square f(run.scratch.inverse_rows, nv);
    f.at(nv, nv) = a.at(nv, nv);
    for (int k = nv - 1; k >= 1; --k) {
        const float* const t = a.row(k - 1, k + 1);  // t[i - k - 1] is T_i
        float* const row_k = &f.at(k, k + 1);       // row_k[m - k - 1] is (K, m)
        f.at(k, k) = column_sums(f.row(k), f.row(k + 1), f.stride(), t, nv - k, k, nv, a.at(k, k));
        for (int i = k + 1; i <= nv; ++i)
            f.at(i, k) = row_k[i - k - 1];
        interchange(f, nv, k, static_cast<int>(std::lround(a.at(k - 1, k))));
    }
    for (int i = 1; i <= nv; ++i)
        std::memcpy(a.row(i, i), &f.at(i, i), sizeof(float) * static_cast<std::size_t>(nv - i + 1));
}

}  // namespace zor::refine
