// Reduced monoclinic and triclinic cells: a search over small basis changes that keep the
// group's operators, and gemmi's Niggli reduction.
#include "exchange/reduced_cell.hpp"

#include <gemmi/cellred.hpp>

#include <algorithm>
#include <cmath>

namespace zor::exchange {
namespace {

// Finds an integer change of axes that turns a monoclinic or triclinic cell into its reduced form,
// and applies such a change to cells and coordinates. One entry point picks the route by
// space-group number: triclinic cells go through gemmi's Niggli reduction, monoclinic ones through
// an exhaustive search that admits only bases leaving the operator list unchanged. Matrices hold
// the new axes as columns and need determinant 1, since the integer inverse used throughout never
// divides.
constexpr BasisChange IDENTITY{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

int determinant(const BasisChange& m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The inverse of a matrix of determinant 1, again of integers.
BasisChange inverse(const BasisChange& m)
{
    // The transposed cofactors. Cyclic indices carry the alternating signs by themselves, and no
    // division by the determinant follows, so another determinant would give a wrong inverse.
    BasisChange r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = m[a][c] * m[b][d] - m[a][d] * m[b][c];
        }
    return r;
}

template <typename A, typename B>
std::array<std::array<int, 3>, 3> product(const A& x, const B& y)
{
    std::array<std::array<int, 3>, 3> r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += x[i][k] * y[k][j];
    return r;
}

// Whether every operator, written in the new basis (M^-1 W M, M^-1 w), is one of them.
bool keeps_operators(const std::vector<gemmi::Op>& ops, const BasisChange& m)
{
    // Rotations and translations stay integers in units of 1/DEN, so the comparison is exact. The
    // list has to be complete, centring included, or a valid basis is rejected.
    const BasisChange inv = inverse(m);
    const int den = gemmi::Op::DEN;
    for (const gemmi::Op& op : ops) {
        gemmi::Op moved;
        moved.rot = product(inv, product(op.rot, m));
        for (int i = 0; i < 3; ++i) {
            int t = 0;
            for (int k = 0; k < 3; ++k)
                t += inv[i][k] * op.tran[k];
            // The remainder of a negative number is negative in C++, hence the second step: with
            // DEN 24, -6 becomes 18.
            moved.tran[i] = ((t % den) + den) % den;
        }
        const bool found = std::any_of(ops.begin(), ops.end(), [&](const gemmi::Op& o) {
            if (o.rot != moved.rot)
                return false;
            for (int i = 0; i < 3; ++i)
                if (((o.tran[i] % den) + den) % den != moved.tran[i])
                    return false;
            return true;
        });
        if (!found)
            return false;
    }
    return true;
}

BasisChange reduced_monoclinic(const gemmi::UnitCell& cell, const std::vector<gemmi::Op>& ops)
{
    BasisChange best = IDENTITY;
    gemmi::UnitCell best_cell = cell;
    // An acute given cell is no candidate, so the first admissible basis replaces it whatever its
    // beta.
    bool found = cell.beta >= 90 - 1e-6;
    for (int s : {1, -1})
        for (int i = -2; i <= 2; ++i)
            for (int j = -2; j <= 2; ++j)
                for (int k = -2; k <= 2; ++k)
                    for (int l = -2; l <= 2; ++l) {
                        // a' = i a + j c, b' = s b, c' = k a + l c, with determinant s (i l - j
                        // k). Both signs of s are tried so that a flip within the a-c plane keeps
                        // the handedness: -a, -b, c turns beta 80 into 100.
                        const BasisChange m{{{i, 0, k}, {0, s, 0}, {j, 0, l}}};
                        if (determinant(m) != 1 || !keeps_operators(ops, m))
                            continue;
                        const gemmi::UnitCell c = cell_in_basis(cell, m);
                        if (c.beta < 90 - 1e-6)
                            continue;
                        // Smaller beta wins, then smaller a + c. The 1e-4 margins keep rounding
                        // from replacing a basis by an equivalent one, such as -a, b, -c.
                        const bool better =
                            !found || c.beta < best_cell.beta - 1e-4 ||
                            (c.beta < best_cell.beta + 1e-4 &&
                             c.a + c.c < best_cell.a + best_cell.c - 1e-4);
                        if (better) {
                            best = m;
                            best_cell = c;
                            found = true;
                        }
                    }
    return best;
}

BasisChange reduced_triclinic(const gemmi::UnitCell& cell)
{
    const double longest = std::max({cell.a, cell.b, cell.c});
    // Gruber parameters are squared lengths and dot products, so the tolerance scales with length
    // squared.
    const double eps = 1e-6 * longest * longest;
    // The last argument makes gemmi record the change of basis, which is dereferenced below.
    gemmi::GruberVector gv(cell, 'P', true);
    gv.niggli_reduce(eps);
    const gemmi::UnitCell target = gv.get_cell();
    // Axes that are already the three shortest stay as the file gives them.
    std::array<double, 3> given{cell.a, cell.b, cell.c};
    std::array<double, 3> shortest{target.a, target.b, target.c};
    // Sorting ignores the order of the axes: 7, 5, 9 against 5, 7, 9 counts as reduced.
    std::sort(given.begin(), given.end());
    std::sort(shortest.begin(), shortest.end());
    bool reduced = true;
    for (int i = 0; i < 3; ++i)
        reduced = reduced && given[i] < shortest[i] + 1e-4;
    if (reduced)
        return IDENTITY;
    // gemmi keeps the change as an operator; which way it maps is checked on the cell.
    BasisChange m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = gv.change_of_basis->rot[r][c] / gemmi::Op::DEN;
    for (const BasisChange& candidate : {m, inverse(m)}) {
        if (determinant(candidate) != 1)
            continue;
        const gemmi::UnitCell c = cell_in_basis(cell, candidate);
        if (std::fabs(c.a - target.a) < 1e-4 && std::fabs(c.b - target.b) < 1e-4 &&
            std::fabs(c.c - target.c) < 1e-4)
            return candidate;
    }
    // Neither direction gave the target lengths, so the cell stays as given.
    return IDENTITY;
}

}  // namespace

gemmi::UnitCell cell_in_basis(const gemmi::UnitCell& cell, const BasisChange& m)
{
    std::array<gemmi::Vec3, 3> axis;
    for (int c = 0; c < 3; ++c)
        axis[c] = cell.orthogonalize_difference(gemmi::Fractional(m[0][c], m[1][c], m[2][c]));
    auto angle = [](const gemmi::Vec3& u, const gemmi::Vec3& v) {
        // Rounding can push the cosine just past 1, where acos would return NaN.
        return gemmi::deg(std::acos(std::clamp(u.dot(v) / (u.length() * v.length()), -1.0, 1.0)));
    };
    return gemmi::UnitCell(axis[0].length(), axis[1].length(), axis[2].length(),
                           angle(axis[1], axis[2]), angle(axis[0], axis[2]),
                           angle(axis[0], axis[1]));
}

// Axes change by M, so coordinates change by its inverse. With c' = a + c, (0.2, 0, 0.5) becomes
// (-0.3, 0, 0.5); the result is not wrapped into the cell.
Xyz coordinates_in_basis(const Xyz& x, const BasisChange& m)
{
    const BasisChange inv = inverse(m);
    Xyz r{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            r[i] += inv[i][k] * x[k];
    return r;
}

BasisChange reduced_basis(const gemmi::UnitCell& cell, int number,
                          const std::vector<gemmi::Op>& ops)
{
    // The rotations here are the identity and the inversion, which look the same in every basis,
    // so `ops` is not consulted.
    if (number <= 2)
        return reduced_triclinic(cell);
    if (number <= 15)
        return reduced_monoclinic(cell, ops);
    return IDENTITY;
}

}  // namespace zor::exchange
