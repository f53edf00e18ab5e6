// The final model of a job or APID set as a CIF data block, written with gemmi.
//
// Numbers go through the record layouts of the listing, so that the CIF holds the digits the
// listing prints (cell and coordinates read back to the same cards). The prescribed and the
// refined distances are a restraint loop: target and observed value of every distance.
#include "exchange/cif_export.hpp"

#include <gemmi/cifdoc.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/to_cif.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

#include "io/layout.hpp"
#include "model/valid_model.hpp"

namespace zor::exchange {
namespace {

using model::JobModel;

const char* const FIRST_LINE = "# Final models of a zor76 run, one data block each.";

const io::Layout LENGTH{"(F12.4)"};      // cell edges, as the CELL card holds them
const io::Layout ANGLE{"(F12.4)"};       // cell angles in degrees
const io::Layout COORDINATE{"(F12.5)"};  // fractional coordinates, as the ATOM card
const io::Layout DISTANCE{"(F12.4)"};    // distances in A
const io::Layout STATISTIC{"(F12.5)"};   // R and SIGMA

// A number written by `layout` without its leading blanks; a value the field cannot show
// (asterisks, among them anything that is not a number) is CIF's unknown value.
std::string number(const io::Layout& layout, float v)
{
    std::string s = io::format_records(layout, v).front();
    s.erase(0, s.find_first_not_of(' '));
    if (s.empty() || s.find('*') != std::string::npos)
        return "?";
    return s;
}

using model::trimmed;

// An element name as CIF writes it ("SI" is Si); other type names as they are.
std::string type_symbol(const std::string& type)
{
    std::string s = type;
    for (std::size_t i = 1; i < s.size(); ++i)
        s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    return s.empty() ? "?" : s;
}

int to_den(float v) { return static_cast<int>(std::lround(v * gemmi::Op::DEN)); }

gemmi::Op make_op(const model::Mat3& r, const model::Vec3& t)
{
    gemmi::Op op;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            op.rot[i][j] = to_den(r[i][j]);
        op.tran[i] = to_den(t[i]);
    }
    return op.wrap();
}

// Every operator the job's symmetry generation applied: each listed operator, negated in the
// centric pass, with each lattice translation.
std::vector<gemmi::Op> generation_ops(const JobModel& m)
{
    const model::SymmetrySet& s = m.symmetry_set;
    std::vector<gemmi::Op> ops;
    for (int k = 1; k <= s.nsym; ++k)
        for (int c = 1; c <= s.centric_code; ++c)
            for (int l = 1; l <= s.nlt; ++l) {
                const float sign = c == 2 ? -1.0f : 1.0f;
                model::Mat3 r{};
                model::Vec3 t{};
                for (int i = 0; i < 3; ++i) {
                    for (int j = 0; j < 3; ++j)
                        r[i][j] = sign * s.op[k].rotation[i][j];
                    t[i] = sign * s.op[k].translation[i] + s.lattice_translation[l][i];
                }
                gemmi::Op op = make_op(r, t);
                if (std::find(ops.begin(), ops.end(), op) == ops.end())
                    ops.push_back(op);
            }
    return ops;
}

// The site-symmetry code "n_klm" of a generated atom, from its operator among `ops` and the
// cell translation; "." for a deck atom, "" when it has none.
std::string site_symmetry(const JobModel& m, const std::vector<gemmi::Op>& ops, int atom)
{
    if (atom <= m.atom_count)
        return ".";
    const int g = atom - m.atom_count;
    if (g > m.generation_count)
        return "";
    gemmi::Op op;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            op.rot[i][j] = to_den(m.gr[g][i][j]);
    for (std::size_t k = 0; k < ops.size(); ++k) {
        if (ops[k].rot != op.rot)
            continue;
        std::array<int, 3> shift{};
        bool whole = true;
        for (int i = 0; i < 3; ++i) {
            double cells = static_cast<double>(m.gt[g][i]) -
                           static_cast<double>(ops[k].tran[i]) / gemmi::Op::DEN;
            shift[i] = static_cast<int>(std::lround(cells));
            whole = whole && std::fabs(cells - shift[i]) < 1e-4 && std::abs(shift[i]) <= 4;
        }
        if (!whole)
            continue;
        return std::to_string(k + 1) + "_" + std::to_string(5 + shift[0]) +
               std::to_string(5 + shift[1]) + std::to_string(5 + shift[2]);
    }
    return "";
}

bool is_oxygen(const JobModel& m, int atom)
{
    return model::is_oxygen_type(m, model::parent_type(m, atom));
}

}  // namespace

CifExport::CifExport(std::string name) : name_(std::move(name))
{
    // A block name is one CIF word.
    for (char& c : name_)
        if (c <= ' ' || c > '~')
            c = '_';
    if (name_.empty())
        name_ = "zor76";
}

void CifExport::add_final_model(const Run& run)
{
    const JobModel& m = run.model;
    // A model that ran away is no structure: it has no block.
    if (!model::valid_model(m))
        return;
    namespace cif = gemmi::cif;
    // Named after the job's place in the deck and, in an APID run, the set.
    std::string block_name = name_ + "_" + std::to_string(run.progress.job);
    if (run.progress.set > 0)
        block_name += "_" + std::to_string(run.progress.set);
    cif::Block block(block_name);

    block.set_pair("_audit_creation_method",
                   cif::quote(std::string("zor76 ") + ZOR_VERSION + ", distance least squares"));
    const std::string title = trimmed(m.job_title.view());
    std::string details = "Distance least-squares refinement";
    if (!title.empty())
        details += " of " + title;
    if (run.progress.set > 0)
        details += ", APID set " + std::to_string(run.progress.set);
    details += ". R = SQRT(SUM(W*(DO-D))**2 / SUM(W*DO)**2), given as wR; "
               "SIGMA = SQRT(SUM(W*(DO-D))**2 / (M-NV)), given as goodness of fit.";
    block.set_pair("_refine_special_details", cif::quote(details));

    const char* CELL_TAGS[] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                               "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
    for (int p = 0; p < 6; ++p)
        block.set_pair(CELL_TAGS[p], p < 3 ? number(LENGTH, m.cell[p])
                                           : number(ANGLE, m.cell[p] / m.deg_to_rad));

    const bool by_space_group = symmetry_generated(m);
    std::vector<gemmi::Op> ops;
    if (by_space_group) {
        ops = generation_ops(m);
        const gemmi::SpaceGroup* sg =
            gemmi::find_spacegroup_by_ops(gemmi::split_centering_vectors(ops));
        block.set_pair("_space_group_IT_number", std::to_string(m.symmetry_set.space_group));
        if (sg != nullptr) {
            block.set_pair("_space_group_name_H-M_alt", cif::quote(sg->xhm()));
            block.set_pair("_space_group_name_Hall", cif::quote(sg->hall));
        }
        cif::Loop& loop = block.init_loop("_space_group_symop_", {"id", "operation_xyz"});
        for (std::size_t k = 0; k < ops.size(); ++k)
            loop.add_row({std::to_string(k + 1), cif::quote(ops[k].triplet())});
    }

    cif::Loop& sites = block.init_loop(
        "_atom_site_", {"label", "type_symbol", "fract_x", "fract_y", "fract_z"});
    for (int n = 1; n <= m.atom_count; ++n) {
        const int type = m.atom_type[n];
        std::string symbol = type >= 1 && type <= m.atom_type_count
                                 ? type_symbol(trimmed(m.atom_type_names[type].view()))
                                 : "?";
        sites.add_row({cif::quote(trimmed(m.atom_label[n].view().substr(0, 6))), cif::quote(symbol),
                       number(COORDINATE, m.atom_xyz[n][0]), number(COORDINATE, m.atom_xyz[n][1]),
                       number(COORDINATE, m.atom_xyz[n][2])});
    }

    block.set_pair("_refine_ls_number_parameters", std::to_string(m.nv));
    block.set_pair("_refine_ls_wR_factor_all", number(STATISTIC, m.r_factor));
    block.set_pair("_refine_ls_goodness_of_fit_all", number(STATISTIC, m.sigma));

    // Distances of the model as it stands, from its cell and coordinates.
    const float r = m.deg_to_rad;
    gemmi::UnitCell cell(m.cell[0], m.cell[1], m.cell[2], m.cell[3] / r, m.cell[4] / r,
                         m.cell[5] / r);
    cif::Loop& restraints = block.init_loop(
        "_restr_distance_", {"atom_site_label_1", "site_symmetry_1", "atom_site_label_2",
                             "site_symmetry_2", "target", "obs", "details"});
    // A generated atom is its deck atom under a symmetry code where one is found; otherwise
    // (SYMEQ atoms) it keeps its own label.
    auto site = [&](int atom, std::string& label, std::string& symmetry) {
        symmetry = by_space_group ? site_symmetry(m, ops, atom) : "";
        if (atom <= m.atom_count || !symmetry.empty())
            atom = m.parent_atom[atom];
        if (symmetry.empty())
            symmetry = ".";
        label = cif::quote(trimmed(m.atom_label[atom].view().substr(0, 6)));
    };
    for (int k = 1; k <= m.distance_count; ++k) {
        const int a1 = m.dist_atom1[k], a2 = m.dist_atom2[k];
        if (a1 < 1 || a1 > m.total_atoms || a2 < 1 || a2 > m.total_atoms)
            continue;
        std::string label1, symmetry1, label2, symmetry2;
        site(a1, label1, symmetry1);
        site(a2, label2, symmetry2);
        const model::Vec3& x1 = m.atom_xyz[a1];
        const model::Vec3& x2 = m.atom_xyz[a2];
        const double d = cell.orthogonalize_difference(
                                 gemmi::Fractional(x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]))
                             .length();
        const int o = (is_oxygen(m, a1) ? 1 : 0) + (is_oxygen(m, a2) ? 1 : 0);
        const char* kind = o == 1 ? "T-O" : o == 2 ? "O-O" : "T-T";
        const int p = m.dist_do[k];
        const bool prescribed = p >= 1 && p <= model::MAX_DISTANCES;
        restraints.add_row({label1, symmetry1, label2, symmetry2,
                            prescribed ? number(DISTANCE, m.do_value[p]) : "?",
                            number(DISTANCE, static_cast<float>(d)), kind});
    }

    std::ostringstream out;
    gemmi::cif::write_cif_block_to_stream(out, block, gemmi::cif::Style::Simple);
    blocks_.push_back(out.str());
    ++model_count_;
}

std::string CifExport::first_line() { return std::string(FIRST_LINE) + "\n"; }

std::string CifExport::take_blocks()
{
    std::string out;
    for (const std::string& b : blocks_)
        out += "\n" + b;
    blocks_.clear();
    return out;
}

std::string CifExport::text() const
{
    std::string out = first_line();
    for (const std::string& b : blocks_)
        out += "\n" + b;
    return out;
}

bool is_run_cif(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line == FIRST_LINE;
}

}  // namespace zor::exchange
