// The symmetry expansion of the GENER card: images of the deck atoms around every T atom,
// generated atoms with their names, and the rule by which generated atoms follow parents.
#include "geometry/generation.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/connectivity.hpp"
#include "geometry/metric_tensor.hpp"
#include "geometry/space_group_file.hpp"
#include "io/layout.hpp"
#include "page/pages.hpp"
#include "page/program_stop.hpp"

namespace zor::geometry {
namespace {

using model::IVec3;
using model::JobModel;
using model::Vec3;

// Console trace.
const io::Layout CELL_TRACE{"(/,/,TR5,' CELL PARAMETERS',6F10.3)"};
const io::Layout COORDS_HEADING{"(/,/,' INPUT COORDS. FRACTIONAL ',/)"};
const io::Layout COORDS_LINE{"(' ',A6,3F10.4)"};
const io::Layout NEIGHBOUR_HEADING{
    "(/,/,TR5,'ATOM I  ATOM J   DIJ    ',TR12,'SYM TX TY TZ',TR12,"
    "'   XI      YI      ZI       XJST    YJST    ZJST',/)"};
const io::Layout IMAGE_LINE{"(TR5,A6,TR2,A6,F10.5,TR10,I5,3F4.1,TR7,2(TR2,3F8.5))"};
const io::Layout EQUIVALENT_NOTE{
    "(' NOTE****',TR5,A6,TR2,A6,' ARE EQUIVALENT BY SPACE GROUP SYMMETRY')"};
const io::Layout SPECIAL_POSITION_NOTE{"(' NOTE****',TR5,A6,' LIES ON A SPECIAL POSITION')"};
const io::Layout CONNECTION_NOTE{"(' NOTE**** CONNECTION TO A SYMMETRY RELATED ATOM (',A6,'*')"};
const io::Layout GENERATED_HEADING{"(/,/,' LIST OF GENERATED SYMMETRY EQUIVALENT ATOMS',/)"};
const io::Layout GENERATED_LINE{"(TR10,6A1,5A10,TR5,3F8.4)"};

// Listing.
const io::Layout TETRAHEDRAL_LIMIT{
    "(/,/,'***',' DIMENSION CHECK: NUMBER OF TETRAHEDRAL ATOMS ''LIMITED TO',I4,/,/,/,"
    "'***',' PROGRAM STOPPED BY SUBROUTINE GENER ','***')"};
const io::Layout ATOM_LIMIT{
    "(/,/,'***',' DIMENSION CHECK: TOTAL NUMBER OF ATOMS LIMITED',' TO',I4)"};
const io::Layout GENERATED_LIMIT{
    "(/,/,'***',' DIMENSION CHECK: NUMBER OF ATOMS GENERATED',' EXEEDS LIMIT OF',I4)"};
const io::Layout NO_SPECIAL_POSITION_CODE{
    "(' *** WARNING: ',A6,' LIES ON A SPECIAL POSITION BUT ITS ATOM CARD GIVES NO CODE')"};
const io::Layout CELL_TOO_SMALL{
    "(/,/,'***',' ERROR: THE CELL IS TOO SMALL FOR THE SEARCH OF NEIGHBOURS',"
    "' BY SUBROUTINE GENER')"};

const io::Layout SIGNED_OPERATOR{"(I4)"};

constexpr float SAME_ATOM_DSQ = 1e-10f;
constexpr float COINCIDENCE = 0.05f;
constexpr float SAME_POSITION = 0.0001f;

template <class... Args>
void trace(Run& run, const io::Layout& layout, const Args&... args)
{
    for (const std::string& r : io::format_records(layout, args...))
        run.console.line(r);
}

// The radius of an atom's type. Types belong to deck atoms, so an atom made from one (a
// TETCON row may have one as its centre) goes by its parent's type; a type number left at
// 0 by a full type table counts as a type that does not start with "O".
float radius_of(const JobModel& m, int atom)
{
    int deck_atom = atom;
    if (atom > m.atom_count) {
        deck_atom = m.parent_atom[atom];
        if (deck_atom < 1 || deck_atom > m.atom_count)
            return OTHER_RADIUS;
    }
    int type = m.atom_type[deck_atom];
    if (type < 1 || type > model::MAX_ATOM_TYPES)
        return OTHER_RADIUS;
    return m.search_radius[type];
}

bool same_position(const Vec3& a, const Vec3& b)
{
    for (std::size_t c = 0; c < 3; ++c)
        if (!(std::fabs(a[c] - b[c]) <= SAME_POSITION))
            return false;
    return true;
}

// The integer shifts n for which xj + n lies within half-width h of xi, or false when there
// are none. A cell without a frame (no CELL card yet, zero edges) gives half-widths that are
// not finite, and then no shifts at all.
bool shift_range(float xi, float xj, float h, int& lo, int& hi)
{
    // Far beyond this a float no longer tells positions within a cell apart.
    constexpr float FARTHEST = 1.0e6f;
    const float below = xi - h - xj;
    const float above = xi + h - xj;
    int first = 0;
    int last = 0;
    if (std::fabs(below) < FARTHEST && std::fabs(above) < FARTHEST) {
        // Well within the range of int: the ceiling and floor from the truncation, as
        // std::ceil and std::floor give them (and without a call for each).
        first = static_cast<int>(below);
        first += static_cast<float>(first) < below ? 1 : 0;
        last = static_cast<int>(above);
        last -= static_cast<float>(last) > above ? 1 : 0;
    } else {
        const float from = std::ceil(below);
        const float to = std::floor(above);
        if (!(std::fabs(from) <= FARTHEST && std::fabs(to) <= FARTHEST))
            return false;
        first = static_cast<int>(from);
        last = static_cast<int>(to);
    }
    lo = 1;
    hi = 0;
    // The bounds above are rounded: test the neighbours of the range as well.
    for (int n = first - 1; n <= last + 1; ++n) {
        const float d = (xj + static_cast<float>(n)) - xi;
        if (d >= -h && d <= h) {
            if (lo > hi)
                lo = n;
            hi = n;
        }
    }
    return lo <= hi;
}

// The cell shifts the search window of the farthest pair (T-T) spans on all three axes
// together. A framework's cell is larger than its tetrahedra, so the window never spans
// more than the block of 3 x 3 x 3 cells around an atom's own; a smaller or flatter cell is
// a mistyped CELL card. Its window grows as the inverse cube of the lattice-plane spacings,
// and with it the time of the search (and of its trace). A cell without a frame (zero
// edges, no CELL card yet) has no finite window at all.
bool search_window_fits(const JobModel& m)
{
    constexpr float FARTHEST_PAIR = OTHER_RADIUS + OTHER_RADIUS + NEIGHBOUR_MARGIN;
    constexpr float MOST_SHIFTS = 27.0f;
    float shifts = 1.0f;
    for (std::size_t a = 0; a < 3; ++a)
        shifts *= std::floor(2.0f * FARTHEST_PAIR / m.face_spacings[a]) + 1.0f;
    return shifts <= MOST_SHIFTS;
}

class Generation {
public:
    explicit Generation(Run& run) : run_(run), m_(run.model), print_(run.model.gener_print != 0)
    {
    }

    void run()
    {
        prepare_cell_frame(m_);
        if (print_)
            trace_input();
        for (int k = 1; k <= model::MAX_ATOM_TYPES; ++k)
            m_.search_radius[k] =
                model::is_oxygen_name(m_.atom_type_names[k]) ? OXYGEN_RADIUS : OTHER_RADIUS;
        mark_tetrahedral_atoms();
        read_space_group(run_);
        if (print_)
            trace(run_, NEIGHBOUR_HEADING);

        first_record_ = m_.generation_count + 1;
        const bool anything_to_search = m_.tetcon_count > 0 && m_.atom_count > 0;
        if (!anything_to_search || search_window_fits(m_)) {
            for (int t = 1; t <= m_.tetcon_count; ++t)
                for (int j = 1; j <= m_.atom_count; ++j)
                    search_pair(t, j);
        } else {
            page::write(run_, CELL_TOO_SMALL);
            ++m_.fatal_errors;
        }

        name_generated_atoms();
        complete_connection_table(run_);
        warn_uncoded_special_positions();
        if (print_)
            page::new_page(run_);
    }

private:
    Run& run_;
    JobModel& m_;
    const bool print_;
    SlotDistances d2_{};
    int first_record_ = 1;
    bool deck_atom_passed_ = false;  // the deck atom j itself went to the row of the pair
    // A table was full when an atom was needed. The job cannot run then, so the search ends
    // with that one dimension message: going on would give one for each remaining lattice
    // translation, hundreds of thousands in a large deck, and take seconds.
    bool tables_full_ = false;

    void trace_input()
    {
        trace(run_, CELL_TRACE, m_.cell);
        trace(run_, COORDS_HEADING);
        for (int n = 1; n <= m_.atom_count; ++n)
            trace(run_, COORDS_LINE, m_.atom_label[n], m_.atom_xyz[n]);
    }

    // Every T atom of the deck becomes the centre of a new row, after any rows of TETCON
    // cards.
    void mark_tetrahedral_atoms()
    {
        for (int n = 1; n <= m_.atom_count; ++n) {
            m_.copy_count[n] = 0;
            m_.tetrahedral_flag[n] = 0;
            if (!(radius_of(m_, n) > 1.0f))
                continue;
            m_.tetrahedral_flag[n] = 1;
            if (m_.tetcon_count + 1 > model::MAX_TETCON)
                page::stop_program(run_, TETRAHEDRAL_LIMIT, model::MAX_TETCON);
            const int t = ++m_.tetcon_count;
            m_.tetcon_centre[t] = n;
            m_.tetcon_neighbour[t] = {};
            m_.row_bond_distance[t] = {};
            m_.row_edge_distance[t] = {};
            m_.row_outer_distance[t] = {};
            m_.row_tt_distance[t] = {};
            m_.row_bond_function[t] = {};
        }
    }

    // An atom on a special position refines as a general one without the site-symmetry code
    // of its ATOM card, and its equivalent distances are counted more than once. The job
    // still runs as written.
    void warn_uncoded_special_positions()
    {
        for (int n = 1; n <= m_.atom_count; ++n)
            if (m_.coord_map_flag[n] == 0 && on_special_position(n))
                page::write(run_, NO_SPECIAL_POSITION_CODE, m_.atom_label[n]);
    }

    // Whether an operator other than a pure translation maps the atom within the
    // coincidence distance of itself.
    bool on_special_position(int n) const
    {
        const model::SymmetrySet& s = m_.symmetry_set;
        const Vec3& x = m_.atom_xyz[n];
        for (int k = 1; k <= s.nsym; ++k)
            for (int c = 1; c <= s.centric_code; ++c) {
                const float sign = c == 2 ? -1.0f : 1.0f;
                const model::SymmetryOperator& op = s.op[k];
                if (is_identity(op.rotation, sign))
                    continue;
                Vec3 xs = model::apply(op.rotation, x, op.translation);
                for (int l = 1; l <= s.nlt; ++l) {
                    Vec3 d{};
                    for (std::size_t a = 0; a < 3; ++a) {
                        d[a] = sign * xs[a] + s.lattice_translation[l][a] - x[a];
                        d[a] -= std::round(d[a]);
                    }
                    if (std::sqrt(model::frame_length_sq(m_.ortho_matrix, d)) <= COINCIDENCE)
                        return true;
                }
            }
        return false;
    }

    static bool is_identity(const model::Mat3& rotation, float sign)
    {
        for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = 0; b < 3; ++b)
                if (sign * rotation[a][b] != (a == b ? 1.0f : 0.0f))
                    return false;
        return true;
    }

    // What the images of deck atom j around the centre of row t share: the centre, the reach
    // and its half-widths in cells along each axis, and the axes longest first.
    struct Window {
        int i = 0;
        Vec3 xi{};
        float dmax_sq = 0.0f;
        Vec3 h{};
        std::array<std::size_t, 3> axis{};
    };

    void search_pair(int t, int j)
    {
        const model::SymmetrySet& s = m_.symmetry_set;
        deck_atom_passed_ = false;
        Window w;
        w.i = m_.tetcon_centre[t];
        w.xi = m_.atom_xyz[w.i];
        const float dmax = radius_of(m_, w.i) + radius_of(m_, j) + NEIGHBOUR_MARGIN;
        w.dmax_sq = dmax * dmax;
        for (std::size_t a = 0; a < 3; ++a) {
            w.h[a] = dmax / m_.face_spacings[a];
            w.axis[static_cast<std::size_t>(m_.axis_order[a] - 1)] = a;
        }
        const Vec3& xj = m_.atom_xyz[j];
        for (int k = 1; k <= s.nsym; ++k) {
            const model::SymmetryOperator& op = s.op[k];
            const Vec3 xk = model::apply(op.rotation, xj, op.translation);
            for (int c = 1; c <= s.centric_code; ++c) {
                Vec3 xs = xk;
                if (c == 2)
                    for (std::size_t a = 0; a < 3; ++a)
                        xs[a] = -xs[a];
                for (int l = 1; l <= s.nlt && !tables_full_; ++l)
                    image_search(t, j, op, c == 2 ? -k : k, xs, s.lattice_translation[l], w);
            }
        }
    }

    // The images of deck atom j at xs (operator `op`, its number signed by the pass), moved by
    // a lattice translation and whole cells, that lie within range of the centre of row t,
    // visited with the longest axis outermost.
    void image_search(int t, int j, const model::SymmetryOperator& op, int signed_operator,
                      const Vec3& xs, const Vec3& lattice, const Window& w)
    {
        Vec3 xj{};
        for (std::size_t a = 0; a < 3; ++a)
            xj[a] = xs[a] + lattice[a];
        IVec3 lo{};
        IVec3 hi{};
        for (std::size_t a = 0; a < 3; ++a)
            if (!shift_range(w.xi[a], xj[a], w.h[a], lo[a], hi[a]))
                return;

        IVec3 n{};
        const std::size_t r1 = w.axis[0];
        const std::size_t r2 = w.axis[1];
        const std::size_t r3 = w.axis[2];
        for (n[r1] = lo[r1]; n[r1] <= hi[r1]; ++n[r1])
            for (n[r2] = lo[r2]; n[r2] <= hi[r2]; ++n[r2])
                for (n[r3] = lo[r3]; n[r3] <= hi[r3]; ++n[r3]) {
                    Vec3 image{};
                    Vec3 tl{};
                    for (std::size_t a = 0; a < 3; ++a) {
                        image[a] = xj[a] + static_cast<float>(n[a]);
                        tl[a] = lattice[a] + static_cast<float>(n[a]);
                    }
                    const float dsq =
                        model::frame_length_sq(m_.ortho_matrix, model::difference(image, w.xi));
                    if (!classify(t, w.i, j, image, tl, dsq, w.dmax_sq, op, signed_operator))
                        return;
                }
    }

    // False when the image would need a generated atom that the tables cannot take: the
    // search then ends.
    bool classify(int t, int i, int j, const Vec3& image, const Vec3& tl, float dsq,
                  float dmax_sq, const model::SymmetryOperator& op, int signed_operator)
    {
        if (dsq <= SAME_ATOM_DSQ || dsq > dmax_sq)
            return true;
        const float d = std::sqrt(dsq);
        if (print_)
            trace(run_, IMAGE_LINE, m_.atom_label[i], m_.atom_label[j], d, signed_operator, tl,
                  m_.atom_xyz[i], image);
        if (d <= COINCIDENCE) {
            if (print_) {
                if (j != i)
                    trace(run_, EQUIVALENT_NOTE, m_.atom_label[i], m_.atom_label[j]);
                else
                    trace(run_, SPECIAL_POSITION_NOTE, m_.atom_label[i]);
            }
            return true;
        }
        const NeighbourKind kind =
            m_.tetrahedral_flag[j] == 1 ? NeighbourKind::tetrahedral : NeighbourKind::oxygen;
        if (same_position(image, m_.atom_xyz[j])) {
            if (!deck_atom_passed_) {
                deck_atom_passed_ = true;
                record_connection(m_, d2_, t, j, dsq, kind);
            }
            return true;
        }
        int neighbour = 0;
        for (int n = m_.atom_count + 1; n <= m_.total_atoms && neighbour == 0; ++n)
            if (same_position(image, m_.atom_xyz[n]))
                neighbour = n;
        if (neighbour == 0) {
            neighbour = create_generated_atom(j, image, tl, op, signed_operator);
            if (neighbour == 0) {
                tables_full_ = true;
                return false;
            }
        }
        if (print_)
            trace(run_, CONNECTION_NOTE, m_.atom_label[j]);
        record_connection(m_, d2_, t, neighbour, dsq, kind);
        return true;
    }

    // The new atom's number, or 0 after the dimension check when the tables are full.
    int create_generated_atom(int j, const Vec3& image, const Vec3& tl,
                              const model::SymmetryOperator& op, int signed_operator)
    {
        if (m_.total_atoms + 1 > model::MAX_ATOMS) {
            page::write(run_, ATOM_LIMIT, model::MAX_ATOMS);
            ++m_.fatal_errors;
            return 0;
        }
        if (m_.generation_count + 1 > model::MAX_GENERATED) {
            page::write(run_, GENERATED_LIMIT, model::MAX_GENERATED);
            ++m_.fatal_errors;
            return 0;
        }
        const int n = ++m_.total_atoms;
        ++m_.generated_count;
        const int g = ++m_.generation_count;
        const float sign = signed_operator < 0 ? -1.0f : 1.0f;
        m_.gen_parent[g] = j;
        m_.gen_atom[g] = n;
        for (std::size_t a = 0; a < 3; ++a) {
            for (std::size_t b = 0; b < 3; ++b)
                m_.gr[g][a][b] = sign * op.rotation[a][b];
            m_.gt[g][a] = sign * op.translation[a] + tl[a];
        }
        m_.copy_count[n] = ++m_.copy_count[j];
        m_.parent_atom[n] = j;
        m_.coord_map_flag[n] = n;
        io::Records& text = run_.scratch.text;
        text.clear();
        const io::OutValue value = signed_operator;
        io::format_into(text, SIGNED_OPERATOR, std::span(&value, 1));
        m_.symmetry_text[n] = text[0];
        m_.atom_xyz[n] = image;
        m_.coord_map[n] = model::product(m_.gr[g], m_.coord_map[j]);
        return n;
    }

    void name_generated_atoms()
    {
        if (print_)
            trace(run_, GENERATED_HEADING);
        for (int g = first_record_; g <= m_.generation_count; ++g) {
            const int n = m_.gen_atom[g];
            const model::Label name =
                generated_atom_name(m_.atom_label[m_.gen_parent[g]], m_.copy_count[n]);
            m_.atom_label[n] = name;
            if (print_) {
                std::vector<std::string_view> cells;
                for (int a = 0; a < 6; ++a)
                    cells.push_back(name.view().substr(static_cast<std::size_t>(a), 1));
                std::vector<std::string_view> pieces;
                for (std::size_t p = 0; p < 5; ++p)
                    pieces.push_back(m_.symmetry_text[n].view().substr(4 * p, 4));
                trace(run_, GENERATED_LINE, cells, pieces, m_.atom_xyz[n]);
            }
        }
    }
};

}  // namespace

model::Label generated_atom_name(const model::Label& parent, int copy)
{
    std::string cells = parent.str().substr(0, 6);
    std::size_t q = cells.find(' ', 1);
    if (q == std::string::npos)
        q = 5;
    for (int step = 1; step <= copy; ++step) {
        if (q > 5)
            q = 5;
        char& cell = cells[q];
        if (cell == ' ')
            cell = '*';
        else if (cell == '*')
            cell = '2';
        else if (cell >= '2' && cell <= '8')
            cell = static_cast<char>(cell + 1);
        else
            cell = '0';
        ++q;
    }
    return model::Label(cells);
}

void gener(Run& run) { Generation(run).run(); }

void update_generated_atoms(JobModel& m)
{
    for (int g = 1; g <= m.generation_count; ++g) {
        m.atom_xyz[m.gen_atom[g]] = model::apply(m.gr[g], m.atom_xyz[m.gen_parent[g]], m.gt[g]);
    }
}

}  // namespace zor::geometry
