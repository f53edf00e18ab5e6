// Special positions of a site: which operators leave it in place, the position it is moved
// onto, and the code of that position as an ATOM card writes it.
#include "exchange/site_symmetry.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>

namespace zor::exchange {
namespace {

// Images nearer than this (A) to the site are the site itself: it lies on a special
// position and is moved onto it.
constexpr double SPECIAL_POSITION_TOLERANCE = 0.1;

// n/d of a value with a denominator up to 9, as the operator text of a card writes it.
std::optional<std::pair<int, int>> small_fraction(double v)
{
    // Only small numbers have such a fraction; a larger one would overflow the int.
    if (!(std::fabs(v) <= 9))
        return std::nullopt;
    for (int d = 1; d <= 9; ++d) {
        double n = v * d;
        if (std::fabs(n - std::round(n)) < 1e-6) {
            int ni = static_cast<int>(std::round(n));
            int g = std::gcd(std::abs(ni), d);
            if (g > 1) {
                ni /= g;
                d /= g;
            }
            if (std::abs(ni) > 9 || (ni == 0 && d != 1))
                return std::nullopt;
            return std::make_pair(ni, d);
        }
    }
    return std::nullopt;
}

std::string signed_fraction(std::pair<int, int> f, bool leading)
{
    std::string s;
    if (f.first < 0)
        s = "-";
    else if (!leading)
        s = "+";
    s += std::to_string(std::abs(f.first));
    if (f.second != 1)
        s += "/" + std::to_string(f.second);
    return s;
}

// The special-position code of a site on the projection x -> M x + t: the free coordinates
// stand for themselves, every other one is an integer combination of them plus a small
// fraction, so that the ATOM card's parser rebuilds the position exactly. The site's
// coordinates come back wrapped into the cell. Returns "" when no choice of free coordinates
// can be written.
std::string position_code(const std::array<Xyz, 3>& m, Xyz& p)
{
    const char* LETTERS = "XYZ";
    int d = static_cast<int>(std::lround(m[0][0] + m[1][1] + m[2][2]));
    // A basis of the position's directions from the columns of M.
    std::vector<Xyz> basis;
    for (int c = 0; c < 3 && static_cast<int>(basis.size()) < d; ++c) {
        Xyz v{m[0][c], m[1][c], m[2][c]};
        if (std::hypot(v[0], v[1], v[2]) < 1e-6)
            continue;
        if (basis.size() == 1) {
            const Xyz& u = basis[0];
            Xyz x{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            if (std::hypot(x[0], x[1], x[2]) < 1e-6)
                continue;
        }
        basis.push_back(v);
    }
    std::vector<std::vector<int>> choices;
    if (d == 0)
        choices = {{}};
    else if (d == 1)
        choices = {{0}, {1}, {2}};
    else
        choices = {{0, 1}, {0, 2}, {1, 2}};

    for (const std::vector<int>& free : choices) {
        // A = B * inverse(rows `free` of B): the coordinates as functions of the free ones.
        std::array<std::array<double, 2>, 3> a{};
        if (d == 1) {
            double pivot = basis[0][free[0]];
            if (std::fabs(pivot) < 1e-6)
                continue;
            for (int r = 0; r < 3; ++r)
                a[r][0] = basis[0][r] / pivot;
        } else if (d == 2) {
            double b00 = basis[0][free[0]], b01 = basis[1][free[0]];
            double b10 = basis[0][free[1]], b11 = basis[1][free[1]];
            double det = b00 * b11 - b01 * b10;
            if (std::fabs(det) < 1e-6)
                continue;
            for (int r = 0; r < 3; ++r) {
                a[r][0] = (basis[0][r] * b11 - basis[1][r] * b10) / det;
                a[r][1] = (-basis[0][r] * b01 + basis[1][r] * b00) / det;
            }
        }
        Xyz q = p;
        Xyz offset{};  // q = A q(free) + offset on the position
        for (int r = 0; r < 3; ++r) {
            offset[r] = q[r];
            for (int k = 0; k < d; ++k)
                offset[r] -= a[r][k] * q[free[k]];
        }
        for (int k = 0; k < d; ++k)
            q[free[k]] = wrapped(q[free[k]]);
        std::array<std::string, 3> fields;
        bool ok = true;
        for (int r = 0; r < 3 && ok; ++r) {
            bool is_free = std::find(free.begin(), free.end(), r) != free.end();
            if (is_free) {
                fields[r] = LETTERS[r];
                continue;
            }
            std::string text;
            double combination = 0;
            for (int k = 0; k < d && ok; ++k) {
                double c = a[r][k];
                if (!(std::fabs(c) <= 9)) {
                    ok = false;
                    break;
                }
                int ci = static_cast<int>(std::lround(c));
                if (std::fabs(c - ci) > 1e-6 || std::abs(ci) > 9) {
                    ok = false;
                    break;
                }
                combination += ci * q[free[k]];
                if (ci == 0)
                    continue;
                if (ci < 0)
                    text += "-";
                else if (!text.empty())
                    text += "+";
                if (std::abs(ci) > 1)
                    text += std::to_string(std::abs(ci));
                text += LETTERS[free[k]];
            }
            if (!ok)
                break;
            // The constant part, shifted by whole cells to bring the coordinate into the cell
            // when the shifted constant can be written.
            const double value = offset[r] + combination;
            double shift = -std::floor(value + 1e-9);
            std::optional<std::pair<int, int>> f;
            for (double s : {shift, shift - 1, shift + 1, 0.0})
                if ((f = small_fraction(offset[r] + s)))
                    break;
            if (!f) {
                ok = false;
                break;
            }
            // The position exactly, not the mean of the images that found it.
            q[r] = static_cast<double>(f->first) / f->second + combination;
            if (f->first != 0)
                text += signed_fraction(*f, text.empty());
            else if (text.empty())
                text = "0";
            fields[r] = text;
        }
        if (!ok)
            continue;
        p = q;
        return fields[0] + "," + fields[1] + "," + fields[2];
    }
    return "";
}

}  // namespace

double distance(const gemmi::UnitCell& cell, const Xyz& a, const Xyz& b)
{
    return cell.orthogonalize_difference(gemmi::Fractional(a[0] - b[0], a[1] - b[1], a[2] - b[2]))
        .length();
}

double wrapped(double v)
{
    double r = std::round(v * 1e5) / 1e5;  // the card's five decimals
    r -= std::floor(r);
    return r >= 1.0 || r == 0 ? 0.0 : r;  // no -0 from a value just below 0
}

namespace {

// The operators that take a point within `range` of itself (its site symmetry, for a point on
// or near a special position), the mean of those images and the mean of their rotations: the
// projection onto the position, through the point and as a matrix.
struct SiteSymmetry {
    std::vector<gemmi::Op> ops;
    Xyz mean{};
    std::array<Xyz, 3> m{};
};

SiteSymmetry site_symmetry(const Xyz& x, const gemmi::UnitCell& cell,
                           const std::vector<gemmi::Op>& ops, double range)
{
    SiteSymmetry s;
    for (const gemmi::Op& op : ops) {
        Xyz y = op.apply_to_xyz(x);
        Xyz back{};
        for (int c = 0; c < 3; ++c)
            back[c] = y[c] - std::round(y[c] - x[c]);
        if (distance(cell, back, x) > range)
            continue;
        s.ops.push_back(op);
        for (int r = 0; r < 3; ++r) {
            s.mean[r] += back[r];
            for (int c = 0; c < 3; ++c)
                s.m[r][c] += static_cast<double>(op.rot[r][c]) / gemmi::Op::DEN;
        }
    }
    const double k = static_cast<double>(s.ops.size());
    for (int r = 0; r < 3 && k > 0; ++r) {
        s.mean[r] /= k;
        for (int c = 0; c < 3; ++c)
            s.m[r][c] /= k;
    }
    return s;
}

// Whether the rotations of the operators form a group: only then is their mean a projection.
bool closed(const std::vector<gemmi::Op>& ops)
{
    auto has = [&](const gemmi::Op::Rot& rot) {
        return std::any_of(ops.begin(), ops.end(),
                           [&](const gemmi::Op& o) { return o.rot == rot; });
    };
    for (const gemmi::Op& a : ops)
        for (const gemmi::Op& b : ops)
            if (!has((a * b).rot))
                return false;
    return true;
}

}  // namespace

// Moves a site within the tolerance of a special position onto it and gives its code. The
// operators are gemmi's; those that take the site near itself are its site symmetry, and
// their average is the projection onto the position (gemmi has no routine for either). An
// image of a site off a special position by d lies up to 2d from it, so the site symmetry
// is looked for within twice the tolerance, and the site moved when the position is within
// the tolerance. When the position's code cannot be written for the site, it can for
// another image of it (a code takes whole multiples of the free coordinates only).
void place_site(Site& site, const gemmi::UnitCell& cell, const std::vector<gemmi::Op>& ops)
{
    SiteSymmetry s;
    for (double range : {2 * SPECIAL_POSITION_TOLERANCE, SPECIAL_POSITION_TOLERANCE}) {
        s = site_symmetry(site.xyz, cell, ops, range);
        if (s.ops.size() <= 1 ||
            (closed(s.ops) && distance(cell, s.mean, site.xyz) <= SPECIAL_POSITION_TOLERANCE))
            break;
    }
    if (s.ops.size() <= 1) {
        for (double& v : site.xyz)
            v = wrapped(v);
        return;
    }
    const Xyz on_position = s.mean;
    std::vector<gemmi::Op> images{gemmi::Op::identity()};
    images.insert(images.end(), ops.begin(), ops.end());
    for (const gemmi::Op& op : images) {
        Xyz p = op.apply_to_xyz(on_position);
        for (double& v : p)
            v -= std::floor(v);
        const SiteSymmetry image = site_symmetry(p, cell, ops, 1e-4);
        std::string code = position_code(image.m, p);
        if (!code.empty()) {
            site.code = code;
            site.xyz = p;
            return;
        }
    }
    fail("the special position of " + site.label + " cannot be written as an ATOM card's code");
}

// Images of `of` (all operators, neighbouring cells) within `range` of `at`, one per atom.
std::vector<Image> images_with_operators(const gemmi::UnitCell& cell,
                                         const std::vector<gemmi::Op>& ops, const Xyz& of,
                                         const Xyz& at, double range)
{
    std::vector<Image> found;
    for (const gemmi::Op& op : ops) {
        Xyz y = op.apply_to_xyz(of);
        std::array<int, 3> base{};
        for (int c = 0; c < 3; ++c)
            base[c] = -static_cast<int>(std::lround(y[c] - at[c]));
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int l = -1; l <= 1; ++l) {
                    const std::array<int, 3> shift{base[0] + i, base[1] + j, base[2] + l};
                    Xyz v{y[0] + shift[0], y[1] + shift[1], y[2] + shift[2]};
                    if (distance(cell, v, at) > range)
                        continue;
                    bool known = std::any_of(found.begin(), found.end(), [&](const Image& w) {
                        return distance(cell, v, w.xyz) < 1e-3;
                    });
                    if (!known)
                        found.push_back({v, op, shift});
                }
    }
    return found;
}

std::vector<Xyz> images_near(const gemmi::UnitCell& cell, const std::vector<gemmi::Op>& ops,
                             const Xyz& of, const Xyz& at, double range)
{
    std::vector<Xyz> found;
    for (const Image& image : images_with_operators(cell, ops, of, at, range))
        found.push_back(image.xyz);
    return found;
}

std::array<bool, 3> origin_fixing_coordinates(const std::vector<gemmi::Op>& ops,
                                              const Site& site)
{
    // Row-reduce the stacked R - I of every operator; its null space holds the origin
    // shifts that the group allows.
    std::vector<Xyz> rows;
    for (const gemmi::Op& op : ops)
        for (int r = 0; r < 3; ++r) {
            Xyz row{};
            for (int c = 0; c < 3; ++c)
                row[c] = static_cast<double>(op.rot[r][c]) / gemmi::Op::DEN - (r == c ? 1 : 0);
            rows.push_back(row);
        }
    std::array<int, 3> pivot_row{-1, -1, -1};
    std::size_t rank = 0;
    for (int c = 0; c < 3 && rank < rows.size(); ++c) {
        std::size_t best = rank;
        for (std::size_t i = rank; i < rows.size(); ++i)
            if (std::fabs(rows[i][c]) > std::fabs(rows[best][c]))
                best = i;
        if (std::fabs(rows[best][c]) < 1e-9)
            continue;
        std::swap(rows[rank], rows[best]);
        const Xyz p = rows[rank];
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i == rank)
                continue;
            const double f = rows[i][c] / p[c];
            for (int k = 0; k < 3; ++k)
                rows[i][k] -= f * p[k];
        }
        pivot_row[c] = static_cast<int>(rank++);
    }
    // One shift per column without a pivot.
    std::vector<Xyz> shifts;
    for (int c = 0; c < 3; ++c) {
        if (pivot_row[c] >= 0)
            continue;
        Xyz v{};
        v[c] = 1;
        for (int k = 0; k < 3; ++k)
            if (pivot_row[k] >= 0)
                v[k] = -rows[pivot_row[k]][c] / rows[pivot_row[k]][k];
        shifts.push_back(v);
    }
    // The free coordinates of the site: those its code gives as their own letter.
    std::array<bool, 3> free{true, true, true};
    if (!site.code.empty()) {
        std::array<std::string, 3> fields;
        std::size_t f = 0;
        for (char ch : site.code) {
            if (ch == ',')
                ++f;
            else if (f < 3)
                fields[f] += ch;
        }
        for (int k = 0; k < 3; ++k)
            free[k] = fields[k] == std::string(1, "XYZ"[k]);
    }
    // The first set of as many free coordinates as shifts on which the shifts are independent.
    std::array<bool, 3> fixed{false, false, false};
    const std::size_t n = shifts.size();
    if (n == 0)
        return fixed;
    for (int mask = 1; mask < 8; ++mask) {
        std::vector<int> chosen;
        for (int k = 0; k < 3; ++k)
            if ((mask & (1 << k)) != 0)
                chosen.push_back(k);
        if (chosen.size() != n ||
            !std::all_of(chosen.begin(), chosen.end(), [&](int k) { return free[k]; }))
            continue;
        double det = 0;
        if (n == 1)
            det = shifts[0][chosen[0]];
        else if (n == 2)
            det = shifts[0][chosen[0]] * shifts[1][chosen[1]] -
                  shifts[0][chosen[1]] * shifts[1][chosen[0]];
        else
            det = 1;  // the three unit shifts
        if (std::fabs(det) < 1e-9)
            continue;
        for (int k : chosen)
            fixed[k] = true;
        return fixed;
    }
    return fixed;
}

}  // namespace zor::exchange
