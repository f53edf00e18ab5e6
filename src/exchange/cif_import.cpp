// From a CIF data block to a framework: cell, space group, sites and T-O-T bonds, then the
// deck (import_deck) checked by the program itself (import_validation).
//
// gemmi reads the CIF and does all the symmetry: the group is identified from its operators,
// its Hall or Hermann-Mauguin symbol or its number, and moved to the setting of the shipped
// space-group file (gemmi's reference setting, which that file is made from).
#include "exchange/cif_import.hpp"

#include <gemmi/cif.hpp>
#include <gemmi/smcif.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <optional>

#include "exchange/framework_distances.hpp"
#include "exchange/import_deck.hpp"
#include "exchange/import_structure.hpp"
#include "exchange/import_validation.hpp"
#include "exchange/reduced_cell.hpp"
#include "exchange/site_cleanup.hpp"
#include "exchange/site_symmetry.hpp"
#include "geometry/generation.hpp"
#include "model/job_model.hpp"

namespace zor::exchange {
namespace {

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
// An oxygen within the T-O length plus this margin is bonded to a T site; an element
// without a known length is looked at with the generic length.
constexpr double BOND_MARGIN = 0.35;
constexpr double GENERIC_BOND_LENGTH = 2.0;
// The longest cell edge a CELL card holds (F10.4), and how far from the origin a site may lie
// in cells: numbers beyond them would overflow the conversions that place the sites.
constexpr double MAX_CELL_EDGE = 99999.0;
constexpr double MAX_COORDINATE = 1000.0;

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string format_length(double v)
{
    std::ostringstream s;
    s.precision(2);
    s << std::fixed << v;
    return s.str();
}

// The reader's "SOURCE:LINE:COLUMN: what" as "line LINE, column COLUMN: what".
std::string where_reading_stopped(const std::string& message, const std::string& source)
{
    int line = 0, column = 0, used = 0;
    const std::string rest = message.compare(0, source.size() + 1, source + ":") == 0
                                 ? message.substr(source.size() + 1)
                                 : message;
    if (std::sscanf(rest.c_str(), "%d:%d:%n", &line, &column, &used) == 2 && used > 0)
        return "line " + std::to_string(line) + ", column " + std::to_string(column) + ":" +
               rest.substr(static_cast<std::size_t>(used));
    return message;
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
        // Block names are case-insensitive in CIF.
        for (gemmi::cif::Block& b : doc.blocks)
            if (upper(b.name) == upper(name))
                return b;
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

bool nonzero_integer(const std::string& text)
{
    const std::size_t first = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    return first < text.size() &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; }) &&
           text.find_first_not_of('0', first) != std::string::npos;
}

// The sites' disorder groups other than 0, as their texts, taken out of the block: gemmi
// would convert them to int without a check of their range.
std::map<std::string, std::string> take_disorder_groups(gemmi::cif::Block& block)
{
    std::map<std::string, std::string> groups;
    for (auto row : block.find("_atom_site_", {"label", "disorder_group"})) {
        if (!gemmi::cif::is_null(row[1]) && nonzero_integer(gemmi::cif::as_string(row[1])))
            groups[gemmi::cif::as_string(row[0])] = gemmi::cif::as_string(row[1]);
        row[1] = ".";
    }
    return groups;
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
// The setting of the group that `_space_group_IT_coordinate_system_code` names among those
// with its symbol: origin choice 1 or 2, hexagonal or rhombohedral axes.
const gemmi::SpaceGroup& with_coordinate_system(const gemmi::SpaceGroup& sg,
                                                const std::string& code)
{
    if (code != "1" && code != "2" && code != "H" && code != "R")
        return sg;
    for (const gemmi::SpaceGroup& g : gemmi::spacegroup_tables::main)
        if (g.number == sg.number && std::strcmp(g.hm, sg.hm) == 0 && g.ext == code[0])
            return g;
    return sg;
}

const gemmi::SpaceGroup& identify_group(gemmi::cif::Block& block, const gemmi::UnitCell& cell,
                                        std::vector<std::string>& warnings)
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
    const auto hm = value_of(block, {"_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M"});
    const auto number = value_of(block, {"_space_group_IT_number", "_symmetry_Int_Tables_number"});
    const std::string code =
        upper(value_of(block, {"_space_group_IT_coordinate_system_code"}).value_or(""));
    if (hm) {
        if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(*hm, cell.alpha, cell.gamma))
            return with_coordinate_system(*sg, code);
        if (!number)
            fail("the space-group symbol '" + *hm + "' is not known");
    }
    if (number) {
        // The whole text is the number: "229.9" or "229 abc" names no group.
        int n = 0;
        const char* last = number->data() + number->size();
        auto [end, ec] = std::from_chars(number->data(), last, n);
        if (ec != std::errc() || end != last || n < 1 || n > 230)
            fail("the space-group number '" + *number + "' is not one of 1 to 230");
        const gemmi::SpaceGroup& sg =
            with_coordinate_system(gemmi::get_spacegroup_reference_setting(n), code);
        if (hm)
            warnings.push_back("the space-group symbol '" + *hm + "' is not known: the group is " +
                               sg.xhm() + ", number " + std::to_string(n));
        return sg;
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

Structure read_structure(gemmi::cif::Block& block, const ImportOptions& options,
                         std::vector<std::string>& warnings)
{
    if (!has_sites(block))
        fail("the data block " + block.name + " has no atom sites");
    if (block.find_value("_cell_length_a") == nullptr)
        fail("the data block " + block.name + " gives no cell");
    if (!block.find("_atom_site_", {"label", "fract_x", "fract_y", "fract_z"}).ok())
        fail("the atom sites of the data block need a label and x, y and z");
    const std::map<std::string, std::string> disorder = take_disorder_groups(block);
    gemmi::SmallStructure st = gemmi::make_small_structure_from_block(block);
    gemmi::UnitCell given = st.cell;
    for (double v : {given.a, given.b, given.c, given.alpha, given.beta, given.gamma})
        if (!(v > 0) || !std::isfinite(v))
            fail("the cell of the data block is incomplete or not positive");
    // What the CELL card's fields can hold.
    for (double v : {given.a, given.b, given.c})
        if (v > MAX_CELL_EDGE)
            fail("the cell edge " + gemmi::to_str(v) + " is longer than " +
                 gemmi::to_str(MAX_CELL_EDGE) + " A");
    for (double v : {given.alpha, given.beta, given.gamma})
        if (v >= 180)
            fail("the cell angle " + gemmi::to_str(v) + " is not below 180 degrees");

    Structure s;
    const gemmi::SpaceGroup& sg = identify_group(block, given, warnings);
    const gemmi::SpaceGroup& reference = gemmi::get_spacegroup_reference_setting(sg.number);
    const gemmi::Op p = to_reference(sg, reference);
    s.cell = given.changed_basis_forward(p, false);
    s.number = reference.number;
    const gemmi::GroupOps group = reference.operations();
    const double longest = std::max({s.cell.a, s.cell.b, s.cell.c});
    if (!s.cell.is_compatible_with_groupops(group, 1e-3 * longest * longest))
        fail("the cell does not have the symmetry of space group " + reference.xhm());
    s.ops = group.all_ops_sorted();
    // A monoclinic or triclinic cell as a crystallographer writes it in this setting.
    const BasisChange reduce = reduced_basis(s.cell, s.number, s.ops);
    s.cell = cell_in_basis(s.cell, reduce);

    std::map<std::string, float> bond_override;
    for (const auto& [element, length] : options.bonds)
        bond_override[upper(element)] = length;

    for (const gemmi::SmallStructure::Site& from : st.sites) {
        Site site;
        site.label = from.label;
        if (site.label.empty())
            fail("a site has an empty label");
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
        if (!std::all_of(f.begin(), f.end(),
                         [](double v) { return std::fabs(v) <= MAX_COORDINATE; }))
            fail("site " + from.label + " lies more than " + gemmi::to_str(MAX_COORDINATE) +
                 " cells away from the origin");
        site.xyz = coordinates_in_basis(p.apply_to_xyz(f), reduce);
        site.occupancy = from.occ;
        if (auto g = disorder.find(from.label); g != disorder.end())
            site.disorder_group = g->second;
        if (!site.oxygen) {
            auto over = bond_override.find(site.type);
            site.bond = over != bond_override.end() ? over->second
                                                    : framework_bond_length(site.type);
            double length = site.bond > 0 ? static_cast<double>(site.bond) : GENERIC_BOND_LENGTH;
            site.cutoff =
                std::min(length + BOND_MARGIN, static_cast<double>(geometry::GENER_BOND_RANGE));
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
    if (static_cast<int>(sites.size()) > model::MAX_ATOMS)
        fail(std::to_string(sites.size()) + " sites: the program takes at most " +
             std::to_string(model::MAX_ATOMS) + " atoms");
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
std::vector<std::pair<std::string, std::string>> framework_bonds(Structure& s)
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
        // Two or three oxygens: the T atom of an interrupted framework.
        s.interrupted = s.interrupted || (n == 2 || n == 3);
        if (n < 2 || n > 4)
            fail("site " + t.label + " (" + t.type + ") has " + std::to_string(n) +
                 " oxygen neighbours within " + format_length(t.cutoff) +
                 " A: a T site has four (two or three in an interrupted framework)");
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
        if (bridged.size() == 1) {  // a terminal oxygen
            s.interrupted = true;
            continue;
        }
        if (bridged.size() != 2)
            fail("oxygen site " + o.label + " is bonded to " + std::to_string(bridged.size()) +
                 " T atoms: a framework oxygen bridges two (or ends the framework at one)");
        add_bond(bridged[0]->type, bridged[1]->type);
        add_bond(bridged[1]->type, bridged[0]->type);
    }
    if (static_cast<int>(bonds.size()) > model::MAX_BONDIS)
        fail(std::to_string(bonds.size()) + " kinds of T-O-T bond: the program takes at most " +
             std::to_string(model::MAX_BONDIS) + " BONDIS cards");
    return bonds;
}

ImportResult import_block(gemmi::cif::Block& block, const ImportOptions& options)
{
    ImportResult result;
    Structure s = read_structure(block, options, result.warnings);
    merge_partial_rows(s, result.warnings);
    if (!options.keep_all)
        leave_out_extra_framework(s, result.warnings);
    warn_partial_sites(s.sites, result.warnings);
    shorten_labels(s.sites, result.warnings);
    check_limits(s.sites);
    const auto t = std::find_if(s.sites.begin(), s.sites.end(),
                                [](const Site& site) { return !site.oxygen; });
    s.origin_fixed = origin_fixing_coordinates(s.ops, *t);
    const auto bonds = framework_bonds(s);
    if (s.interrupted)
        s.explicit_distances = framework_distances(s);
    result.cards = deck_cards(title_of(block), s, bonds);
    return result;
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
            fail(source + " is not a CIF file: " + where_reading_stopped(e.what(), source));
        }
        ImportResult result = import_block(choose_block(doc, options.block), options);
        if (!options.symmetry_file.empty()) {
            std::string error = program_error(result.cards, options.symmetry_file);
            if (!error.empty())
                fail(error);
        }
        return result;
    } catch (const ImportFailure& f) {
        ImportResult r;
        r.error = f.what();
        return r;
    } catch (const std::exception& e) {
        ImportResult r;
        r.error = source + ": " + e.what();
        return r;
    }
}

ImportResult import_cif_file(const std::string& path, const ImportOptions& options)
{
    ImportResult r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        r.error = "cannot read " + path + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return r;
    }
    // Only a file has an end: a device or a FIFO could be read until memory runs out.
    if (!S_ISREG(st.st_mode))
        r.error = "cannot read " + path + ": it is not a regular file";
    else if (static_cast<std::uint64_t>(st.st_size) > MAX_CIF_BYTES)
        r.error = path + " is larger than the " + std::to_string(MAX_CIF_BYTES >> 20) +
                  " MiB a CIF may have";
    std::string text;
    while (r.error.empty()) {
        char block[65536];
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            r.error = "cannot read " + path + ": " + std::strerror(errno);
        if (n <= 0)
            break;
        text.append(block, static_cast<std::size_t>(n));
        // It may grow while it is read.
        if (text.size() > MAX_CIF_BYTES)
            r.error = path + " is larger than the " + std::to_string(MAX_CIF_BYTES >> 20) +
                      " MiB a CIF may have";
    }
    ::close(fd);
    if (!r.error.empty())
        return r;
    return import_cif_text(text, path, options);
}

}  // namespace zor::exchange
