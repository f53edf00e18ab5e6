// From a CIF data block to a deck: cell, space group, sites, framework bonds, then the cards.
//
// gemmi reads the CIF and does all the symmetry: the group is identified from its operators,
// its Hall or Hermann-Mauguin symbol or its number, and moved to the setting of the shipped
// space-group file (gemmi's reference setting, which that file is made from).
#include "exchange/cif_import.hpp"

#include <gemmi/cif.hpp>
#include <gemmi/smcif.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>

#include "deck/datin.hpp"
#include "io/layout.hpp"
#include "listing/program_stop.hpp"
#include "model/job_model.hpp"
#include "model/memory_run.hpp"

namespace zor::exchange {
namespace {

using Xyz = std::array<double, 3>;

// Card layouts as the deck reader reads them, with the keyword in front. Reals are written
// in F form with a decimal point, which the E fields of the BONDIS card read as punched.
const io::Layout TITLE_CARD{"(A6,A72)"};
const io::Layout ZOR76_CARD{"(A6,TR1,I3,14I2,TR2,5I2)"};
const io::Layout CELL_CARD{"(A6,TR1,A4,TR9,6F10.4)"};
const io::Layout ATOM_CARD{"(A6,TR1,A6,3F8.5,TR2,A3,TR1,A30)"};
const io::Layout BONDIS_CARD{"(A6,TR1,3(A3,TR1),TR1,4F10.4,3F5.2)"};
const io::Layout GENER_CARD{"(A6,TR4,3I5)"};
const io::Layout KEYWORD_CARD{"(A6)"};

// Mean T-O distances of tetrahedral framework cations: the sum of the radii of the cation
// in four-fold and of O2- in two-fold coordination (1.35 A), from R. D. Shannon, "Revised
// effective ionic radii and systematic studies of interatomic distances in halides and
// chalcogenides", Acta Cryst. A32 (1976) 751-767. Silicon gives the usual 1.61 A.
struct BondLength {
    const char* element;
    float length;
};
const BondLength BOND_LENGTHS[] = {
    {"SI", 1.61f},  // Si4+ 0.26
    {"AL", 1.74f},  // Al3+ 0.39
    {"P", 1.52f},   // P5+ 0.17
    {"GE", 1.74f},  // Ge4+ 0.39
    {"GA", 1.82f},  // Ga3+ 0.47
    {"B", 1.46f},   // B3+ 0.11
    {"BE", 1.62f},  // Be2+ 0.27
    {"ZN", 1.95f},  // Zn2+ 0.60
    {"FE", 1.84f},  // Fe3+ 0.49
    {"CO", 1.93f},  // Co2+ 0.58
    {"TI", 1.77f},  // Ti4+ 0.42
    {"MG", 1.92f},  // Mg2+ 0.57
    {"MN", 2.01f},  // Mn2+ 0.66 (high spin)
    {"AS", 1.685f}, // As5+ 0.335
    {"V", 1.705f},  // V5+ 0.355
};
// The prescribed T-O distance holds at this T-O-T angle; the weights of T-O, O-O and T-T.
constexpr float REFERENCE_ANGLE = 145.0f;
constexpr std::array<float, 3> BONDIS_WEIGHTS{2.0f, 0.61f, 0.23f};

// An oxygen within the T-O length plus this margin is bonded to a T site; an element
// without a known length is looked at with the generic length.
constexpr double BOND_MARGIN = 0.35;
constexpr double GENERIC_BOND_LENGTH = 2.0;
// The symmetry generation finds T-O bonds up to this length.
constexpr double GENER_BOND_RANGE = 2.65;
// Images nearer than this (A) to the site are the site itself: it lies on a special
// position and is moved onto it.
constexpr double SPECIAL_POSITION_TOLERANCE = 0.1;
// Images of two sites nearer than this are one atom.
constexpr double SAME_ATOM_DISTANCE = 0.1;

struct Site {
    std::string label;
    std::string type;  // element, upper case, as the ATOM card's type name
    bool oxygen = false;
    Xyz xyz{};
    std::string code;  // special-position code, "" for a general position
    double cutoff = 0;  // T-O bond range of a T site
    float bond = 0;     // T-O length of a T site, 0 when not known
};

struct Failure {
    std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string padded(const std::string& s, std::size_t width)
{
    std::string out = s.substr(0, width);
    out.resize(width, ' ');
    return out;
}

std::string format_length(double v)
{
    std::ostringstream s;
    s.precision(2);
    s << std::fixed << v;
    return s.str();
}

// ---- The data block ----------------------------------------------------------------

bool has_sites(const gemmi::cif::Block& block)
{
    return block.find_loop_item("_atom_site_fract_x") != nullptr ||
           block.find_value("_atom_site_fract_x") != nullptr;
}

gemmi::cif::Block& choose_block(gemmi::cif::Document& doc, const std::string& name)
{
    if (!name.empty()) {
        if (gemmi::cif::Block* b = doc.find_block(name))
            return *b;
        fail("there is no data block " + name);
    }
    std::vector<gemmi::cif::Block*> with_sites;
    for (gemmi::cif::Block& b : doc.blocks)
        if (has_sites(b))
            with_sites.push_back(&b);
    if (with_sites.empty())
        fail(doc.blocks.empty() ? "there is no data block" : "no data block has atom sites");
    if (with_sites.size() > 1) {
        std::string names;
        for (const gemmi::cif::Block* b : with_sites)
            names += (names.empty() ? "" : ", ") + b->name;
        fail("several data blocks have atom sites (" + names + "): choose one with --block");
    }
    return *with_sites.front();
}

// The first of the tags that the block has with a value, as text.
std::optional<std::string> value_of(const gemmi::cif::Block& block,
                                    std::initializer_list<const char*> tags)
{
    for (const char* tag : tags)
        if (const std::string* v = block.find_value(tag))
            if (!gemmi::cif::is_null(*v))
                return gemmi::cif::as_string(*v);
    return std::nullopt;
}

std::string title_of(const gemmi::cif::Block& block)
{
    std::string title = block.name;
    if (auto name = value_of(block, {"_chemical_name_common", "_chemical_name_mineral",
                                     "_chemical_name_systematic"}))
        title += " " + *name;
    // One card line of printable characters.
    std::string out;
    for (char c : title) {
        bool printable = c >= ' ' && c <= '~';
        if (!printable)
            c = ' ';
        if (c != ' ' || (!out.empty() && out.back() != ' '))
            out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out.substr(0, 72);
}

// ---- Space group and setting --------------------------------------------------------

// The group of the block in the setting the block uses, from the most explicit item given.
const gemmi::SpaceGroup& identify_group(gemmi::cif::Block& block, const gemmi::UnitCell& cell)
{
    for (const char* tag : {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz"}) {
        gemmi::cif::Column column = block.find_values(tag);
        if (!column || column.length() == 0)
            continue;
        std::vector<gemmi::Op> ops;
        for (const std::string& item : column) {
            std::string text = gemmi::cif::as_string(item);
            try {
                ops.push_back(gemmi::parse_triplet(text));
            } catch (const std::exception&) {
                fail("the symmetry operator '" + text + "' cannot be read");
            }
        }
        gemmi::GroupOps group = gemmi::split_centering_vectors(ops);
        if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_ops(group))
            return *sg;
        fail("the symmetry operators of the file are no space group in a known setting");
    }
    if (auto hall = value_of(block, {"_space_group_name_Hall", "_symmetry_space_group_name_Hall"})) {
        const gemmi::SpaceGroup* sg = nullptr;
        try {
            sg = gemmi::find_spacegroup_by_ops(gemmi::symops_from_hall(hall->c_str()));
        } catch (const std::exception&) {
        }
        if (sg == nullptr)
            fail("the Hall symbol '" + *hall + "' names no space group in a known setting");
        return *sg;
    }
    if (auto hm = value_of(block, {"_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M"})) {
        if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(*hm, cell.alpha, cell.gamma))
            return *sg;
        fail("the space-group symbol '" + *hm + "' is not known");
    }
    if (auto number = value_of(block, {"_space_group_IT_number", "_symmetry_Int_Tables_number"})) {
        int n = 0;
        try {
            n = std::stoi(*number);
        } catch (const std::exception&) {
        }
        if (n < 1 || n > 230)
            fail("the space-group number '" + *number + "' is not one of 1 to 230");
        return gemmi::get_spacegroup_reference_setting(n);
    }
    fail("the space group cannot be identified: the block gives no symmetry operators, "
         "Hall or Hermann-Mauguin symbol or number");
}

// The change of basis P, x(reference) = P x(setting), that takes the group to the setting
// of the shipped file. gemmi's tables give it as the basis operator of the setting; which way
// it points is checked on the operators themselves.
gemmi::Op to_reference(const gemmi::SpaceGroup& sg, const gemmi::SpaceGroup& reference)
{
    if (&sg == &reference)
        return gemmi::Op::identity();
    const gemmi::GroupOps target = reference.operations();
    for (const gemmi::Op& p : {sg.basisop(), sg.basisop().inverse()}) {
        gemmi::GroupOps moved = sg.operations();
        moved.change_basis_forward(p);
        if (moved.is_same_as(target))
            return p;
    }
    fail("the setting " + sg.xhm() + " cannot be taken to the setting " + reference.xhm());
}

const char* crystal_system_indicator(int number)
{
    if (number <= 2)
        return "TRIC";
    if (number <= 15)
        return "MON2";  // unique axis b: beta refined
    if (number <= 74)
        return "ORT ";
    if (number <= 142)
        return "TET ";
    if (number <= 194)
        return "HEX ";  // trigonal groups too, rhombohedral ones on hexagonal axes
    return "CUB ";
}

// ---- Sites ----------------------------------------------------------------------------

double distance(const gemmi::UnitCell& cell, const Xyz& a, const Xyz& b)
{
    return cell.orthogonalize_difference(gemmi::Fractional(a[0] - b[0], a[1] - b[1], a[2] - b[2]))
        .length();
}

double wrapped(double v)
{
    double r = std::round(v * 1e5) / 1e5;  // the card's five decimals
    r -= std::floor(r);
    return r >= 1.0 ? 0.0 : r;
}

// n/d of a value with a denominator up to 9, as the operator text of a card writes it.
std::optional<std::pair<int, int>> small_fraction(double v)
{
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
            double value = offset[r];
            for (int k = 0; k < d && ok; ++k) {
                double c = a[r][k];
                int ci = static_cast<int>(std::lround(c));
                if (std::fabs(c - ci) > 1e-6 || std::abs(ci) > 9) {
                    ok = false;
                    break;
                }
                value += ci * q[free[k]];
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
            double shift = -std::floor(value + 1e-9);
            std::optional<std::pair<int, int>> f;
            double chosen = 0;
            for (double s : {shift, shift - 1, shift + 1, 0.0}) {
                f = small_fraction(offset[r] + s);
                if (f) {
                    chosen = s;
                    break;
                }
            }
            if (!f) {
                ok = false;
                break;
            }
            q[r] = value + chosen;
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

// Moves a site within the tolerance of a special position onto it and gives its code. The
// operators are gemmi's; those that take the site (nearly) onto itself are its site symmetry,
// and their average is the projection onto the position (gemmi has no routine for either).
void place_site(Site& site, const gemmi::UnitCell& cell, const std::vector<gemmi::Op>& ops)
{
    std::array<Xyz, 3> m{};
    Xyz sum{};
    int k = 0;
    for (const gemmi::Op& op : ops) {
        Xyz y = op.apply_to_xyz(site.xyz);
        Xyz back{};
        for (int c = 0; c < 3; ++c)
            back[c] = y[c] - std::round(y[c] - site.xyz[c]);
        if (distance(cell, back, site.xyz) > SPECIAL_POSITION_TOLERANCE)
            continue;
        ++k;
        for (int r = 0; r < 3; ++r) {
            sum[r] += back[r];
            for (int c = 0; c < 3; ++c)
                m[r][c] += static_cast<double>(op.rot[r][c]) / gemmi::Op::DEN;
        }
    }
    if (k <= 1) {
        for (double& v : site.xyz)
            v = wrapped(v);
        return;
    }
    Xyz p{};
    for (int r = 0; r < 3; ++r) {
        p[r] = sum[r] / k;
        for (int c = 0; c < 3; ++c)
            m[r][c] /= k;
    }
    site.code = position_code(m, p);
    if (site.code.empty())
        fail("the special position of " + site.label +
             " cannot be written as an ATOM card's code");
    site.xyz = p;
}

// Images of `of` (all operators, neighbouring cells) within `range` of `at`, one per atom.
std::vector<Xyz> images_near(const gemmi::UnitCell& cell, const std::vector<gemmi::Op>& ops,
                             const Xyz& of, const Xyz& at, double range)
{
    std::vector<Xyz> found;
    for (const gemmi::Op& op : ops) {
        Xyz y = op.apply_to_xyz(of);
        Xyz base{};
        for (int c = 0; c < 3; ++c)
            base[c] = y[c] - std::round(y[c] - at[c]);
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int l = -1; l <= 1; ++l) {
                    Xyz v{base[0] + i, base[1] + j, base[2] + l};
                    if (distance(cell, v, at) > range)
                        continue;
                    bool known = std::any_of(found.begin(), found.end(), [&](const Xyz& w) {
                        return distance(cell, v, w) < 1e-3;
                    });
                    if (!known)
                        found.push_back(v);
                }
    }
    return found;
}

std::string card(const io::Layout& layout, const std::vector<io::OutValue>& values)
{
    std::vector<std::string> records = io::format(layout, values);
    std::string out = records.empty() ? std::string() : records.front();
    out.resize(80, ' ');
    return out;
}

// The structure in the setting of the space-group file, sites on their special positions.
struct Structure {
    gemmi::UnitCell cell;
    int number = 0;
    std::vector<gemmi::Op> ops;  // all, centring included
    std::vector<Site> sites;
};

Structure read_structure(gemmi::cif::Block& block, const ImportOptions& options,
                         std::vector<std::string>& warnings)
{
    if (!has_sites(block))
        fail("the data block " + block.name + " has no atom sites");
    if (block.find_value("_cell_length_a") == nullptr)
        fail("the data block " + block.name + " gives no cell");
    if (!block.find("_atom_site_", {"label", "fract_x", "fract_y", "fract_z"}).ok())
        fail("the atom sites of the data block need a label and x, y and z");
    gemmi::SmallStructure st = gemmi::make_small_structure_from_block(block);
    gemmi::UnitCell given = st.cell;
    for (double v : {given.a, given.b, given.c, given.alpha, given.beta, given.gamma})
        if (!(v > 0) || !std::isfinite(v))
            fail("the cell of the data block is incomplete or not positive");
    if (static_cast<int>(st.sites.size()) > model::MAX_ATOMS)
        fail(std::to_string(st.sites.size()) + " sites: the program takes at most " +
             std::to_string(model::MAX_ATOMS) + " atoms");

    Structure s;
    const gemmi::SpaceGroup& sg = identify_group(block, given);
    const gemmi::SpaceGroup& reference = gemmi::get_spacegroup_reference_setting(sg.number);
    const gemmi::Op p = to_reference(sg, reference);
    s.cell = given.changed_basis_forward(p, false);
    s.number = reference.number;
    const gemmi::GroupOps group = reference.operations();
    const double longest = std::max({s.cell.a, s.cell.b, s.cell.c});
    if (!s.cell.is_compatible_with_groupops(group, 1e-3 * longest * longest))
        fail("the cell does not have the symmetry of space group " + reference.xhm());
    s.ops = group.all_ops_sorted();

    std::map<std::string, float> bond_override;
    for (const auto& [element, length] : options.bonds)
        bond_override[upper(element)] = length;

    for (const gemmi::SmallStructure::Site& from : st.sites) {
        Site site;
        site.label = from.label;
        if (site.label.empty() || site.label.size() > 6)
            fail("the site label '" + from.label + "' does not fit the 6 columns of an ATOM card");
        if (std::any_of(s.sites.begin(), s.sites.end(),
                        [&](const Site& o) { return o.label == from.label; }))
            fail("two sites are labelled " + from.label);
        if (from.element == gemmi::El::X)
            fail("the element of site " + from.label + " (" + from.type_symbol + ") is not known");
        site.type = from.element.uname();
        site.oxygen = from.element == gemmi::El::O;
        if (!site.oxygen && site.type[0] == 'O')
            fail("site " + from.label + " is " + site.type +
                 ": the program takes every type starting with O for oxygen");
        Xyz f{from.fract.x, from.fract.y, from.fract.z};
        if (!std::all_of(f.begin(), f.end(), [](double v) { return std::isfinite(v); }))
            fail("site " + from.label + " has no coordinates");
        site.xyz = p.apply_to_xyz(f);
        if (from.occ < 1.0)
            warnings.push_back("site " + from.label + " is partly occupied (" +
                               gemmi::to_str(from.occ) +
                               "): imported at its position as a whole atom");
        else if (from.disorder_group != 0)
            warnings.push_back("site " + from.label + " is disordered (group " +
                               std::to_string(from.disorder_group) + "): imported at its position");
        if (!site.oxygen) {
            auto over = bond_override.find(site.type);
            site.bond = over != bond_override.end() ? over->second
                                                    : framework_bond_length(site.type);
            double length = site.bond > 0 ? static_cast<double>(site.bond) : GENERIC_BOND_LENGTH;
            site.cutoff = std::min(length + BOND_MARGIN, GENER_BOND_RANGE);
        }
        place_site(site, s.cell, s.ops);
        s.sites.push_back(site);
    }
    return s;
}

void check_limits(const std::vector<Site>& sites)
{
    int t_count = 0;
    std::vector<std::string> types;
    for (const Site& s : sites) {
        t_count += s.oxygen ? 0 : 1;
        if (std::find(types.begin(), types.end(), s.type) == types.end())
            types.push_back(s.type);
    }
    if (t_count == static_cast<int>(sites.size()))
        fail("there is no oxygen site");
    if (t_count == 0)
        fail("there is no T site (no site other than oxygen)");
    if (t_count > model::MAX_TETCON)
        fail(std::to_string(t_count) + " T sites: the program takes at most " +
             std::to_string(model::MAX_TETCON));
    if (static_cast<int>(types.size()) > model::MAX_ATOM_TYPES)
        fail(std::to_string(types.size()) + " atom types: the program takes at most " +
             std::to_string(model::MAX_ATOM_TYPES));
}

// The T and T' types of every kind of T-O-T' bond, in card order, once the structure is
// found to be a framework: every T site bonds four oxygens, every oxygen bridges two T sites.
std::vector<std::pair<std::string, std::string>> framework_bonds(const Structure& s)
{
    const std::vector<Site>& sites = s.sites;
    for (std::size_t i = 0; i < sites.size(); ++i)
        for (std::size_t j = i + 1; j < sites.size(); ++j)
            if (!images_near(s.cell, s.ops, sites[j].xyz, sites[i].xyz, SAME_ATOM_DISTANCE).empty())
                fail("sites " + sites[i].label + " and " + sites[j].label +
                     " are one atom by symmetry");

    for (const Site& t : sites) {
        if (t.oxygen)
            continue;
        std::size_t n = 0;
        for (const Site& o : sites)
            if (o.oxygen)
                n += images_near(s.cell, s.ops, o.xyz, t.xyz, t.cutoff).size();
        if (n != 4)
            fail("site " + t.label + " (" + t.type + ") has " + std::to_string(n) +
                 " oxygen neighbours within " + format_length(t.cutoff) +
                 " A: a T site has four");
        if (t.bond <= 0)
            fail("no T-O bond length is known for " + t.type + " (site " + t.label +
                 "): give one with --bond " + t.type + "=LENGTH");
    }
    std::vector<std::pair<std::string, std::string>> bonds;
    auto add_bond = [&](const std::string& a, const std::string& b) {
        if (std::find(bonds.begin(), bonds.end(), std::make_pair(a, b)) == bonds.end())
            bonds.emplace_back(a, b);
    };
    for (const Site& o : sites) {
        if (!o.oxygen)
            continue;
        std::vector<const Site*> bridged;
        for (const Site& t : sites)
            if (!t.oxygen)
                for (std::size_t k = images_near(s.cell, s.ops, t.xyz, o.xyz, t.cutoff).size();
                     k > 0; --k)
                    bridged.push_back(&t);
        if (bridged.size() != 2)
            fail("oxygen site " + o.label + " is bonded to " + std::to_string(bridged.size()) +
                 " T atoms: a framework oxygen bridges two");
        add_bond(bridged[0]->type, bridged[1]->type);
        add_bond(bridged[1]->type, bridged[0]->type);
    }
    if (static_cast<int>(bonds.size()) > model::MAX_BONDIS)
        fail(std::to_string(bonds.size()) + " kinds of T-O-T bond: the program takes at most " +
             std::to_string(model::MAX_BONDIS) + " BONDIS cards");
    return bonds;
}

std::vector<std::string> deck_cards(const std::string& title, const Structure& s,
                                    const std::vector<std::pair<std::string, std::string>>& bonds)
{
    std::vector<std::string> cards;
    cards.push_back(card(TITLE_CARD, {"TITLE ", padded(title, 72)}));
    // Coordinates and cell refined for 10 cycles; the refined deck written at the end.
    cards.push_back(card(ZOR76_CARD, {"ZOR-76", 0, 0, 0, 10, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 1}));
    const gemmi::UnitCell& c = s.cell;
    cards.push_back(card(CELL_CARD, {"CELL  ", crystal_system_indicator(s.number),
                                     static_cast<float>(c.a), static_cast<float>(c.b),
                                     static_cast<float>(c.c), static_cast<float>(c.alpha),
                                     static_cast<float>(c.beta), static_cast<float>(c.gamma)}));
    for (const Site& site : s.sites)
        cards.push_back(card(ATOM_CARD, {"ATOM  ", padded(site.label, 6),
                                         static_cast<float>(site.xyz[0]),
                                         static_cast<float>(site.xyz[1]),
                                         static_cast<float>(site.xyz[2]), padded(site.type, 3),
                                         padded(site.code, 30)}));
    for (const auto& [t, t_outer] : bonds) {
        float length = 0;
        for (const Site& site : s.sites)
            if (site.type == t)
                length = site.bond;
        cards.push_back(card(BONDIS_CARD, {"BONDIS", padded(t, 3), "O  ", padded(t_outer, 3),
                                           length, 0.0f, 0.0f, REFERENCE_ANGLE,
                                           BONDIS_WEIGHTS[0], BONDIS_WEIGHTS[1],
                                           BONDIS_WEIGHTS[2]}));
    }
    cards.push_back(card(GENER_CARD, {"GENER ", s.number, 10, 0}));
    cards.push_back(card(KEYWORD_CARD, {"END   "}));
    cards.push_back(card(KEYWORD_CARD, {"FINISH"}));
    return cards;
}

ImportResult import_block(gemmi::cif::Block& block, const ImportOptions& options)
{
    ImportResult result;
    Structure s = read_structure(block, options, result.warnings);
    check_limits(s.sites);
    result.cards = deck_cards(title_of(block), s, framework_bonds(s));
    return result;
}

// The deck as the program reads it, in memory: "" when the job is delivered, else the first
// error the listing reports (limits of the generated atoms and distances show only there).
std::string program_error(const std::vector<std::string>& cards, const std::string& symmetry_file)
{
    MemoryRunSetup setup;
    setup.symmetry_file = symmetry_file;
    setup.date = " 1-JAN-27";
    std::unique_ptr<Run> run = make_memory_run(cards, setup);
    std::string stop;
    try {
        deck::datin(*run);
        if (run->model.deck_finished == 0)
            return "";
    } catch (const listing::ProgramStop& s) {
        stop = s.message;
    }
    std::istringstream listing(run->units.for_reading(12)->memory_output());
    for (std::string line; std::getline(listing, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" 01+");
        if (start == std::string::npos)
            continue;
        line.erase(0, start);
        bool message = line.find("ERROR") != std::string::npos ||
                       line.find("DIMENSION CHECK") != std::string::npos;
        if (message)
            return "the program does not take the deck: " + line;
    }
    return "the program does not take the deck" + (stop.empty() ? std::string() : ": " + stop);
}

}  // namespace

float framework_bond_length(const std::string& element)
{
    const std::string e = upper(element);
    for (const BondLength& b : BOND_LENGTHS)
        if (e == b.element)
            return b.length;
    return 0.0f;
}

ImportResult import_cif_text(const std::string& text, const std::string& source,
                             const ImportOptions& options)
{
    try {
        gemmi::cif::Document doc;
        try {
            doc = gemmi::cif::read_memory(text.data(), text.size(), source.c_str());
        } catch (const std::exception& e) {
            fail(source + " is not a CIF file: " + e.what());
        }
        ImportResult result = import_block(choose_block(doc, options.block), options);
        if (!options.symmetry_file.empty()) {
            std::string error = program_error(result.cards, options.symmetry_file);
            if (!error.empty())
                fail(error);
        }
        return result;
    } catch (const Failure& f) {
        ImportResult r;
        r.error = f.message;
        return r;
    } catch (const std::exception& e) {
        ImportResult r;
        r.error = source + ": " + e.what();
        return r;
    }
}

ImportResult import_cif_file(const std::string& path, const ImportOptions& options)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ImportResult r;
        r.error = "cannot read " + path;
        return r;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return import_cif_text(s.str(), path, options);
}

}  // namespace zor::exchange
