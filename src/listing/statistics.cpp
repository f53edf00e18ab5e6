// Eigenvalues, normal matrix and vector, esds and correlation coefficients.
#include "listing/statistics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <string_view>

#include "page/pages.hpp"

namespace zor::listing {
namespace {

using model::JobModel;

const io::Layout EIGENVALUES_TITLE{"(' APPROXIMATE EIGENVALUES OF MATRIX (LAST CYCLE):',/)"};
const io::Layout MATRIX_TITLE{"(/,/,' NORMAL MATRIX',/)"};
const io::Layout VECTOR_TITLE{"(' NORMAL VECTOR',/)"};
const io::Layout MATRIX_ROW{"(TR1,'ROW ',I4)"};
// Up to ten values at columns 2-12, 13-23, ..., 101-111.
const io::Layout TEN_VALUES{"(TR1,10E11.4)"};
const io::Layout SINGLE_BLANK{"(' ')"};

const io::Layout ESD_TITLE{"(/,/,/,' ESTIMATED STANDARD DEVIATIONS')"};
const io::Layout ATOM_ESD_HEADING{"(/,' ATOM',TR8,'X',TR11,'Y',TR11,'Z',/)"};
const io::Layout ATOM_ESD_ROW{"(TR1,A6,TR1,E10.4,TR2,E10.4,TR2,E10.4)"};
const io::Layout CELL_ESD_HEADING{
    "(/,TR7,'A',TR11,'B',TR11,'C',TR8,'ALPHA',TR7,'BETA',TR8,'GAMMA',/)"};
const io::Layout CELL_ESD_ROW{"(TR1,E10.4,5(TR2,E10.4))"};

const io::Layout CORRELATION_MATRIX_TITLE{"(/,/,' CORRELATION MATRIX',/,/)"};
const io::Layout LARGE_CORRELATIONS_TITLE{
    "(/,/,' ELEMENTS OF CORRELATION MATRIX IN MAGNITUDE',' GREATER THAN',F5.2,/)"};
//   name  axis    -     name  axis        r(i,j)
//   |2-7 |8-9 |  |13|  |17-22|23-24|     |33-42
const io::Layout CORRELATION_PAIR{"(TR1,A6,A2,TR3,'-',TR3,A6,A2,TR8,E10.4)"};
const io::Layout NO_CORRELATION{"(' NONE')"};

// A value that has none prints as the field's asterisks.
constexpr float NO_VALUE = std::numeric_limits<float>::quiet_NaN();

constexpr std::array<std::string_view, 3> AXIS_NAMES{" X      ", " Y      ", " Z      "};
constexpr std::array<std::string_view, 6> CELL_FIRST_NAMES{"CELL    ", "CELL    ", "CELL    ",
                                                           "ALPHA   ", "BETA    ", "GAMMA   "};
constexpr std::array<std::string_view, 6> CELL_SECOND_NAMES{" A      ", " B      ", " C      ",
                                                            "        ", "        ", "        "};

// Values 1 .. n of `value`, ten to a record, each record counted before it is written.
template <class Value>
void ten_to_a_record(Run& run, int n, Value value)
{
    std::array<float, 10> chunk{};
    for (int first = 1; first <= n; first += 10) {
        const int count = std::min(10, n - first + 1);
        for (int j = 0; j < count; ++j)
            chunk[static_cast<std::size_t>(j)] = value(first + j);
        page::add_then_check(run, 1);
        page::write(run, TEN_VALUES,
                    std::span<const float>(chunk.data(), static_cast<std::size_t>(count)));
    }
}

// A vector ten to a record; a last partial record is followed by a blank one.
template <class Value>
void print_vector(Run& run, int n, Value value)
{
    ten_to_a_record(run, n, value);
    if (n % 10 != 0) {
        page::add_then_check(run, 1);
        page::write(run, SINGLE_BLANK);
    }
}

// Row i from its diagonal element on, ten to a record, after its ROW record.
template <class Element>
void print_rows(Run& run, int nv, Element element)
{
    for (int i = 1; i <= nv; ++i) {
        page::add_then_check(run, 1);
        page::write(run, MATRIX_ROW, i);
        ten_to_a_record(run, nv - i + 1, [&](int j) { return element(i, i + j - 1); });
    }
}

// The lines a matrix listing keeps together with its heading.
int matrix_reserve(const JobModel& m) { return m.nv / 10 + 7; }

void eigenvalues(Run& run)
{
    const JobModel& m = run.model;
    page::add_then_check(run, 2);
    page::write(run, EIGENVALUES_TITLE);
    print_vector(run, m.nv, [&](int i) { return m.pivots[i]; });
}

void normal_matrix_and_vector(Run& run)
{
    const JobModel& m = run.model;
    page::reserve(run, matrix_reserve(m));
    page::add_only(run, 5);
    page::write(run, MATRIX_TITLE);
    print_rows(run, m.nv, [&](int i, int k) { return m.normal_matrix.at(i, k); });
    page::add_then_check(run, 1);
    page::write(run, SINGLE_BLANK);
    page::add_then_check(run, 2);
    page::write(run, VECTOR_TITLE);
    print_vector(run, m.nv, [&](int i) { return m.normal_vector[i]; });
}

// The two names of variable v in the list of large correlations.
struct VariableNames {
    std::string_view first;
    std::string_view second;
};

VariableNames names_of(const JobModel& m, int v)
{
    if (v <= m.coord_var_count)
        return {m.atom_label[m.var_atom[v]].view(),
                AXIS_NAMES[static_cast<std::size_t>(m.var_kind[v] - 1)]};
    const int cell_variable = v - m.coord_var_count;
    if (cell_variable <= m.cell_var_count) {
        const auto p = static_cast<std::size_t>(
            m.cell_var_param[static_cast<std::size_t>(cell_variable - 1)] - 1);
        return {CELL_FIRST_NAMES[p], CELL_SECOND_NAMES[p]};
    }
    // Prescribed-distance variables get no correlations listed; they have no names.
    return {"", ""};
}

void esds_and_correlations(Run& run)
{
    const JobModel& m = run.model;
    const model::PackedSymmetric& inverse = m.normal_matrix;

    const int observations = m.distance_count + m.nlinres - m.nhard;
    const int degrees_of_freedom = observations - m.nv;
    // Without more observations than variables there is no scale: the esds print as
    // asterisks.
    const float s = degrees_of_freedom > 0
                        ? std::sqrt(2.0f * m.rho / static_cast<float>(degrees_of_freedom))
                        : NO_VALUE;
    const float t = m.sigma * 1.4142f;
    // A diagonal element of the inverse that is not positive (Newton-Raphson terms can give
    // one) has no square root: its esd and its correlations print as asterisks.
    auto root_of_diagonal = [&](int v) {
        const float d = inverse.at(v, v);
        return d > 0.0f ? std::sqrt(d) : NO_VALUE;
    };

    page::reserve(run, 10);
    page::add_only(run, 4);
    page::write(run, ESD_TITLE);

    if (m.coord_var_count != 0) {
        page::write(run, ATOM_ESD_HEADING);
        page::add_only(run, 3);
        for (int k = 1; k <= m.atom_count; ++k) {
            std::array<float, 3> esd{};
            for (std::size_t c = 0; c < 3; ++c) {
                const int v = m.var_of_coord[k][c];
                esd[c] = v == 0 ? 0.0f : root_of_diagonal(v) * s;
            }
            page::add_then_check(run, 1);
            page::write(run, ATOM_ESD_ROW, m.atom_label[k].view(), esd);
        }
        page::add_only(run, 3);
    }

    if (m.cell_var_count != 0) {
        page::write(run, CELL_ESD_HEADING);
        page::add_only(run, 3);
        std::array<float, 6> esd{};
        for (int c = 1; c <= m.cell_var_count; ++c) {
            const int p = m.cell_var_param[static_cast<std::size_t>(c - 1)];
            // Angles stay in radians, as the variables are held.
            esd[static_cast<std::size_t>(p - 1)] = root_of_diagonal(m.coord_var_count + c) * t;
        }
        page::write(run, CELL_ESD_ROW, esd);
    }

    // The coefficients are formed from the diagonal as the inversion left it.
    model::Table<float, model::MAX_VARIABLES> diagonal;
    for (int v = 1; v <= m.nv; ++v)
        diagonal[v] = inverse.at(v, v);
    auto correlation = [&](int i, int k) {
        const float di = diagonal[i];
        const float dk = diagonal[k];
        if (!(di > 0.0f) || !(dk > 0.0f))
            return NO_VALUE;
        if (i == k)
            return 1.0f;
        return inverse.at(i, k) / std::sqrt(di * dk);
    };

    if (m.correlation_mode < 0) {
        page::reserve(run, matrix_reserve(m));
        page::add_only(run, 6);
        page::write(run, CORRELATION_MATRIX_TITLE);
        print_rows(run, m.nv, correlation);
    } else {
        page::reserve(run, 10);
        page::write(run, LARGE_CORRELATIONS_TITLE, m.correlation_test);
        int listed = 0;
        for (int i = 1; i <= m.nv; ++i)
            for (int k = i + 1; k <= m.nv; ++k) {
                const float r = correlation(i, k);
                if (!(std::fabs(r) > m.correlation_test))
                    continue;
                const VariableNames a = names_of(m, i);
                const VariableNames b = names_of(m, k);
                page::add_then_check(run, 1);
                page::write(run, CORRELATION_PAIR, a.first, a.second, b.first, b.second, r);
                ++listed;
            }
        if (m.correlation_mode > 0 && listed == 0) {
            page::add_then_check(run, 1);
            page::write(run, NO_CORRELATION);
        }
    }
    page::add_then_check(run, 1);
    page::write(run, SINGLE_BLANK);
}

}  // namespace

bool lists_esds(int correlation_flag, int converged_flag)
{
    return converged_flag == 0 && correlation_flag != 0;
}

void statistics_listing(Run& run, int correlation_flag, int& converged_flag)
{
    if (lists_esds(correlation_flag, converged_flag)) {
        esds_and_correlations(run);
    } else if (converged_flag != 0) {
        eigenvalues(run);
        converged_flag = 0;
    } else {
        normal_matrix_and_vector(run);
        converged_flag = 0;
    }
}

}  // namespace zor::listing
