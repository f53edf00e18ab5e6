// CELL, ATOM and NATOM cards.
#include "deck/cell_atom_cards.hpp"

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>

#include "deck/card_fields.hpp"
#include "deck/symmetry_card.hpp"
#include "geometry/metric_tensor.hpp"
#include "page/pages.hpp"
#include "model/job_model.hpp"

namespace zor::deck {
namespace {

using model::Word;

const io::Layout CELL_CARD{"(TR7,A4,TR9,6F10.4)"};
const io::Layout ILLEGAL_SYSTEM{
    "(/,/,' ERROR ON CELL CARD: ILLEGAL CRYSTAL SYSTEM   ',' INDICATOR ',A4)"};
const io::Layout COSINE_BELOW_MINUS_ONE{
    "(/,/,' ERROR ON CELL CARD: COSINE OF ',A4,' BELOW -1.0:',F10.4)"};
const io::Layout NO_CELL_VOLUME{
    "(/,/,' ERROR ON CELL CARD: THE ANGLES GIVE NO CELL OF POSITIVE VOLUME')"};

const io::Layout ATOM_CARD{"(TR7,A6,3F8.5,TR2,A3,TR1,30A1,F6.1)"};
const io::Layout ATOM_AFTER_SYMMETRY{
    "(/,/,'*** ERROR: ATOM CARD ',A6,' FOLLOWS A SYMEQ OR GENER CARD.',"
    "' ALL ATOM CARDS MUST COME FIRST')"};
const io::Layout TYPE_LIMIT{"(/,/,'  DIMENSION CHECK: NUMBER OF ATOM TYPES LIMITED',' TO ',I3)"};
const io::Layout SPECIAL_POSITION_ERROR{
    "(' ERROR IN SPECIAL POSITION OF ',A6,' INDEPENDENT, COOR. INCORRECTLY INTRODUCED: ',30A1)"};
const io::Layout UNKNOWN_NATOM_LABEL{
    "(/,/,'*** ERROR: ATOM LABEL ',A6,' OF PREVIOUS JOB WAS',"
    "' NOT ENCOUNTERED ON AN ATOM CARD IN THIS JOB')"};

// A crystal system: the cell parameters (0..5 for a, b, c, alpha, beta, gamma) it makes
// invariant or dependent, and the class it stands for.
struct CrystalSystem {
    const char* indicator;
    std::array<bool, 6> invariant;
    std::array<bool, 6> dependent;
    int crystal_class;
};

constexpr bool o = false;
constexpr bool X = true;
// Exact 4-column indicators, trailing blanks included: "ORTH" is not "ORT ".
const CrystalSystem CRYSTAL_SYSTEMS[] = {
    {"TRIC", {o, o, o, o, o, o}, {o, o, o, o, o, o}, 1},
    {"MON1", {o, o, o, X, X, o}, {o, o, o, o, o, o}, 1},
    {"MON2", {o, o, o, X, o, X}, {o, o, o, o, o, o}, 1},
    {"ORT ", {o, o, o, X, X, X}, {o, o, o, o, o, o}, 1},
    {"TET ", {o, o, o, X, X, X}, {o, X, o, o, o, o}, 2},
    {"HEX ", {o, o, o, X, X, X}, {o, X, o, o, o, o}, 2},
    {"RHO ", {o, o, o, o, o, o}, {o, X, X, o, X, X}, 3},
    {"CUB ", {o, o, o, X, X, X}, {o, X, X, o, o, o}, 4},
};

// The values a system ties together, copied from the parameter they follow.
void tie_values(std::string_view indicator, std::array<float, 6>& cell)
{
    if (indicator == "TET " || indicator == "HEX ")
        cell[1] = cell[0];
    if (indicator == "HEX ")
        cell[5] = 120.0f * model::DEG_TO_RAD;
    if (indicator == "RHO ") {
        cell[1] = cell[0];
        cell[2] = cell[0];
        cell[4] = cell[3];
        cell[5] = cell[3];
    }
    if (indicator == "CUB ") {
        cell[1] = cell[0];
        cell[2] = cell[0];
    }
}

// Reports a card whose numeric field holds something that is not a number; true when the
// card read cleanly.
bool read_cleanly(Run& run, const model::CardImage& card, io::ReadResult result)
{
    if (result.ok())
        return true;
    report_bad_field(run, card, result.bad_column);
    return false;
}

struct AtomFields {
    model::Label label;
    model::Vec3 xyz{};
    Word type_name;
    std::array<std::string, model::CODE_TEXT_LENGTH> code;
    float factor = 0.0f;

    std::string code_text() const
    {
        std::string s;
        for (const std::string& c : code)
            s += c;
        return s;
    }
};

io::ReadResult read_atom_fields(const model::CardImage& card, AtomFields& f)
{
    return std::apply(
        [&](auto&... c) {
            return io::read_card(card.view(), ATOM_CARD, f.label, f.xyz[0], f.xyz[1], f.xyz[2],
                                 f.type_name, c..., f.factor);
        },
        f.code);
}

int atom_type_of(Run& run, const Word& name)
{
    model::JobModel& m = run.model;
    for (int k = 1; k <= m.atom_type_count; ++k)
        if (m.atom_type_names[k] == name)
            return k;
    if (m.atom_type_count + 1 > model::MAX_ATOM_TYPES) {
        page::write(run, TYPE_LIMIT, model::MAX_ATOM_TYPES);
        ++m.fatal_errors;
        return 0;
    }
    m.atom_type_count += 1;
    m.atom_type_names[m.atom_type_count] = name;
    return m.atom_type_count;
}

// In a field of a refined coordinate only its own letter (and blanks) may stand. Fields
// are counted from the left; a fourth and later field is not checked.
bool special_position_fields_valid(const std::string& code,
                                   const std::array<model::Word, 3>& status)
{
    const char LETTERS[3] = {'X', 'Y', 'Z'};
    int field = 0;
    for (char ch : code) {
        if (ch == ',') {
            if (++field == 3)
                break;
            continue;
        }
        if (status[static_cast<std::size_t>(field)] == model::STATUS_REFINED && ch != ' ' &&
            ch != LETTERS[field])
            return false;
    }
    return true;
}

}  // namespace

void cell_card(Run& run, const model::CardImage& card)
{
    model::JobModel& m = run.model;
    Word indicator;
    std::array<float, 6> values{};
    if (!read_cleanly(run, card,
                      io::read_card(card.view(), CELL_CARD, indicator, values[0], values[1],
                                    values[2], values[3], values[4], values[5])))
        return;

    m.crystal_system = indicator;
    std::array<float, 6> cell = values;
    for (std::size_t k = 3; k < 6; ++k) {
        const float v = values[k];
        float& angle = cell[k];
        // Below 1.0 a value is the cosine of the angle, from 1.0 on it is in degrees.
        if (v < -1.0f) {
            // No angle has this cosine; 90 degrees, as from a blank field, keeps the
            // metric finite while the rest of the deck is checked.
            page::write(run, COSINE_BELOW_MINUS_ONE, m.cell_names[k], v);
            ++m.fatal_errors;
            angle = std::acos(0.0f);
        } else if (v < 1.0f) {
            angle = std::acos(v);
        } else {
            angle = v * model::DEG_TO_RAD;
        }
    }

    const Word status = m.refine_cell != 0 ? model::STATUS_REFINED : model::STATUS_INVARIANT;
    m.cell_status.fill(status);
    m.crystal_class = 1;

    const CrystalSystem* system = nullptr;
    for (const CrystalSystem& s : CRYSTAL_SYSTEMS)
        if (indicator == Word(s.indicator))
            system = &s;
    if (system == nullptr) {
        page::write(run, ILLEGAL_SYSTEM, indicator);
        ++m.fatal_errors;
    } else {
        for (std::size_t k = 0; k < 6; ++k) {
            if (system->invariant[k])
                m.cell_status[k] = model::STATUS_INVARIANT;
            if (system->dependent[k])
                m.cell_status[k] = model::STATUS_DEPENDENT;
        }
        tie_values(indicator.view(), cell);
        m.crystal_class = system->crystal_class;
    }
    m.cell = cell;

    // Three angles whose cosines leave no positive volume term span no cell.
    const float ca = std::cos(cell[3]);
    const float cb = std::cos(cell[4]);
    const float cg = std::cos(cell[5]);
    if (1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg <= 0.0f) {
        page::write(run, NO_CELL_VOLUME);
        ++m.fatal_errors;
    }

    geometry::build_metric_tensor(m);
}

void atom_card(Run& run, const model::CardImage& card)
{
    model::JobModel& m = run.model;
    if (m.atom_count + 1 > model::MAX_ATOMS) {
        page::write(run, ATOM_LIMIT, model::MAX_ATOMS);
        ++m.fatal_errors;
        return;
    }

    AtomFields f;
    const io::ReadResult read = read_atom_fields(card, f);

    // Generated atoms are numbered after the independent ones: a further independent atom
    // would take the number of one of them.
    if (m.generation_count > 0) {
        page::write(run, ATOM_AFTER_SYMMETRY, f.label);
        ++m.fatal_errors;
        return;
    }

    const int n = m.atom_count + 1;
    m.atom_count = n;
    m.total_atoms = n;
    m.parent_atom[n] = n;
    m.atom_status[n] = {model::STATUS_REFINED, model::STATUS_REFINED, model::STATUS_REFINED};
    m.symmetry_text[n] = m.symmetry_text[n].view().substr(0, model::CODE_TEXT_LENGTH);
    m.coord_map_flag[n] = 0;
    m.coord_map[n] = model::IDENTITY;
    m.atom_shift[n] = {0.0f, 0.0f, 0.0f};

    // A field that is not a number reads as 0; the atom keeps its place so that later cards
    // naming it are checked as usual.
    read_cleanly(run, card, read);
    m.atom_label[n] = f.label;
    m.atom_xyz[n] = f.xyz;
    m.atom_type[n] = atom_type_of(run, f.type_name);

    const std::string code = f.code_text();
    if (code.find_first_not_of(' ') != std::string::npos) {
        m.coord_map_flag[n] = n;
        const char LETTERS[3] = {'X', 'Y', 'Z'};
        for (int c = 0; c < 3; ++c)
            if (code.find(LETTERS[c]) == std::string::npos)
                m.atom_status[n][static_cast<std::size_t>(c)] = model::STATUS_INVARIANT;

        if (!special_position_fields_valid(code, m.atom_status[n])) {
            std::array<std::string_view, model::CODE_TEXT_LENGTH> chars;
            for (std::size_t i = 0; i < chars.size(); ++i)
                chars[i] = f.code[i];
            page::write(run, SPECIAL_POSITION_ERROR, f.label, chars);
            ++m.fatal_errors;
            return;
        }

        m.symmetry_text[n] = code;
        symmetry_text_parser(run, SymmetryMode::atom);
        // A coordinate that is not refined follows the others when its row of the map
        // holds a coefficient; without one it is a constant.
        for (std::size_t c = 0; c < 3; ++c) {
            if (m.atom_status[n][c] == model::STATUS_REFINED)
                continue;
            for (float e : m.coord_map[n][c])
                if (std::fabs(e) >= 0.1f)
                    m.atom_status[n][c] = model::STATUS_DEPENDENT;
        }
    }

    m.atom_xyz_input[n] = m.atom_xyz[n];
}

void natom_card(Run& run, const model::CardImage& card)
{
    model::JobModel& m = run.model;
    AtomFields f;
    if (!read_cleanly(run, card, read_atom_fields(card, f)))
        return;
    const int n = model::find_label(m, f.label, m.atom_count);
    if (n == 0) {
        page::write(run, UNKNOWN_NATOM_LABEL, f.label);
        ++m.fatal_errors;
        return;
    }
    m.atom_xyz[n] = f.xyz;
}

}  // namespace zor::deck
