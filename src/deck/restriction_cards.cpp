// NOREF and LINRES cards, the completion of the restrictions and the numbering of the
// variables.
#include "deck/restriction_cards.hpp"

#include <array>
#include <string>
#include <string_view>

#include "deck/card_fields.hpp"
#include "page/pages.hpp"

namespace zor::deck {
namespace {

using model::JobModel;
using model::Label;
using model::MAX_RESTRICTIONS;
using model::MAX_TERMS;
using model::Word;

// A NOREF card is read by its label first, which decides whether the rest holds cell parameter
// names or coordinate letters.
const io::Layout NOREF_LABEL{"(TR7,A6)"};
const io::Layout NOREF_ATOM{"(TR7,A6,3(A1,TR2))"};
const io::Layout NOREF_CELL{"(TR13,6A4)"};
const io::Layout NOREF_UNKNOWN_LABEL{"(/,/,'***',' ERROR ON NOREF CARD: UNKNOWN ATOM LABEL ',A6)"};
const io::Layout NOREF_NOT_REFINED{
    "(/,/,'***ERROR ON NOREF CARD: ',A1,' OF ATOM ',A6,"
    "' IS ALREADY SET DEPENDENT OR INVARIANT')"};

const io::Layout LINRES_WEIGHT{"(TR7,F8.1)"};
const io::Layout LINRES_TERMS{"(TR16,5(F4.0,TR1,A1,A6),TR1,A1)"};
const io::Layout LINRES_LIMIT{
    "(/,/,' *** DIMENSION CHECK: NUMBER OF LINRES CARDS ','LIMITED TO',I3)"};
const io::Layout TERM_LIMIT{
    "(/,/,'*** DIMENSION CHECK: NUMBER OF TERMS IN LINEAR',' RESTRICTION NR',I3,"
    "' EXCEEDS LIMIT OF',I3)"};
const io::Layout MISSING_XYZ{"('O***',' ERROR ON LINRES CARD NO',I3,': MISSING X,Y,OR Z')"};
const io::Layout LINRES_NOT_REFINED{
    "(/,/,'*** ERROR ON LINRES CARD NO',I3,' : COORDINATE ',A1,' OF ATOM ',A6,"
    "' IS ALREADY DEPENDENT OR INVARIANT')"};
const io::Layout SINGLE_COORDINATE{
    "(/,/,'*** ERROR ON LINRES CARD NO ',I3,"
    "'FOR A HARD CONSTRAINT ON A SINGLE COORDINATE THE NOREF CARD ',' MUST BE USED')"};

const io::Layout SHARED_COORDINATE{
    "(/,/,'***',' ATTENTION: ',A1,' OF ATOM ',A6,' APPEARS N,',' LINRES EQUATION NO',I3,"
    "' AND',I3)"};
const io::Layout PSEUDOHEXAGONAL{
    "(/,/,'   (THIS IS USUALLY ONLY POSSIBLE FOR PSEUDOHEXAGONAL SYMMETRIES)')"};
const io::Layout CANNOT_ELIMINATE{
    "(/,/,'***',' ERROR: CANNOT ELIMINATE ANY VARIABLE',' IN INEAR RESTRICTION NO ,',I3)"};
const io::Layout NO_ATOM_CARDS{"(/,/,'***',' ERROR: THERE ARE NO ATOM CARDS')"};

constexpr std::string_view AXIS_LETTERS = "XYZ";

// 1, 2, 3 for the letters X, Y, Z; 0 for anything else.
int axis_of_letter(std::string_view letter)
{
    // The whole string is compared, so a blank or a lower-case letter gives 0.
    for (int c = 1; c <= 3; ++c)
        if (letter == AXIS_LETTERS.substr(static_cast<std::size_t>(c - 1), 1))
            return c;
    return 0;
}

std::string_view axis_letter(int c)
{
    return AXIS_LETTERS.substr(static_cast<std::size_t>(c - 1), 1);
}

struct LinresTerm {
    float coef = 0.0f;
    std::string letter;
    std::string label;

    // Blank fields arrive at their full width, one and six blanks. A coefficient standing alone
    // does not make a term.
    bool present() const { return letter != " " || label != "      "; }
};

// One card holds up to five terms; an equals sign in column 78 says that the restriction ends with
// this card.
struct LinresTerms {
    std::array<LinresTerm, 5> terms;
    std::string closing;  // column 78

    bool closes() const { return closing == "="; }
};

io::ReadResult read_terms(const model::CardImage& card, LinresTerms& f)
{
    std::array<io::InTarget, 16> targets;
    for (std::size_t k = 0; k < f.terms.size(); ++k) {
        // Each term takes three neighbouring targets in the order of the layout: term 2 fills 6, 7
        // and 8, and the closing mark takes the last one, 15.
        targets[3 * k] = &f.terms[k].coef;
        targets[3 * k + 1] = &f.terms[k].letter;
        targets[3 * k + 2] = &f.terms[k].label;
    }
    targets[15] = &f.closing;
    return io::read(card.view(), LINRES_TERMS, targets);
}

// A new restriction, as its first card starts it.
void open_restriction(JobModel& m, int i, float w)
{
    m.nlinres = i;
    m.r_terms[i] = 0;
    m.r_hard[i] = 0;
    m.r_eliminated[i] = 0;
    // A positive weight makes a soft restriction and is stored squared: factor 2 and weight 3 give
    // 36. Zero or less makes a hard one, for which complete_restrictions later eliminates a
    // coordinate.
    if (w > 0.0f) {
        const float f = m.linres_weight_factor * w;
        m.r_weight[i] = f * f;
    } else {
        m.r_hard[i] = 1;
        ++m.nhard;
    }
}

// Adds one term to restriction i; false, after its message, when the rest of the card is to
// be left alone. A term that fails its checks is not kept, so that the completion sees only
// coordinates that exist.
bool add_term(Run& run, const model::CardImage& card, int i, const LinresTerm& term, bool closes)
{
    JobModel& m = run.model;
    // The term is counted before it is checked, so each failing check below has to set the count
    // back.
    const int t = ++m.r_terms[i];
    if (t > MAX_TERMS) {
        page::write(run, TERM_LIMIT, i, MAX_TERMS);
        ++m.fatal_errors;
        m.r_terms[i] = MAX_TERMS;
        // Past the limit, a closing card removes the restriction from the count. Otherwise it
        // stays open, so that the next LINRES card is still read as its continuation and not as a
        // new restriction.
        if (closes) {
            --m.nlinres;
            m.linres_open = 0;
        } else {
            m.linres_open = 1;
        }
        return false;
    }
    // A coefficient of 0 means 1, so a plain sum of coordinates can be given without any numbers.
    m.r_coef[i][t] = term.coef == 0.0f ? 1.0f : term.coef;

    const int c = axis_of_letter(term.letter);
    if (c == 0) {
        page::write(run, MISSING_XYZ, i);
        page::write_card_image(run, card);
        ++m.fatal_errors;
        m.r_terms[i] = t - 1;
        return false;
    }
    // The search stops at atom_count, whereas DISTAN cards look up their labels among total_atoms.
    const int k = model::find_label(m, Label(term.label), m.atom_count);
    if (k == 0) {
        page::write(run, UNKNOWN_LABEL, "LINRES", i, term.label);
        page::write_card_image(run, card);
        ++m.fatal_errors;
        m.r_terms[i] = t - 1;
        return false;
    }
    // Coordinates named on LINRES cards stay refined until complete_restrictions, so several
    // restrictions may name the same one. An earlier NOREF card does rule it out.
    if (!(m.atom_status[k][c - 1] == model::STATUS_REFINED)) {
        page::write(run, LINRES_NOT_REFINED, i, term.letter, term.label);
        page::write_card_image(run, card);
        ++m.fatal_errors;
        m.r_terms[i] = t - 1;
        return false;
    }
    // Both arrays start with the coordinate code. finish_restrictions later turns r_code into
    // variable numbers, while r_coord_code keeps the coordinate.
    m.r_code[i][t] = model::coord_code(k, c);
    m.r_coord_code[i][t] = m.r_code[i][t];
    return true;
}

}  // namespace

// Cards act in deck order, so NOREF affects only atoms already read. CELL fixes the named cell
// parameters, ATOMS fixes all atoms so far, and another label fixes one atom, either whole or by
// its letters.
void noref_card(Run& run, const model::CardImage& card)
{
    JobModel& m = run.model;
    std::string label;
    io::read_card(card.view(), NOREF_LABEL, label);

    if (Label(label) == Label("CELL")) {
        // Without cell refinement, number_variables does not look at the cell statuses, so there
        // is nothing to set.
        if (m.refine_cell == 0)
            return;
        std::array<std::string, 6> names;
        // std::apply spreads the array into six separate arguments, one for each field of the
        // layout.
        std::apply([&](auto&... n) { io::read_card(card.view(), NOREF_CELL, n...); }, names);
        // A name that matches no cell parameter is passed over without a message.
        for (const std::string& name : names)
            for (int p = 0; p < 6; ++p)
                if (Word(name) == m.cell_names[p])
                    m.cell_status[p] = model::STATUS_INVARIANT;
        return;
    }

    if (Label(label) == Label("ATOMS")) {
        for (int k = 1; k <= m.atom_count; ++k)
            m.atom_status[k].fill(model::STATUS_INVARIANT);
        return;
    }

    std::array<std::string, 3> letters;
    io::read_card(card.view(), NOREF_ATOM, label, letters[0], letters[1], letters[2]);
    const int k = model::find_label(m, Label(label), m.atom_count);
    if (k == 0) {
        page::write(run, NOREF_UNKNOWN_LABEL, label);
        page::write_card_image(run, card);
        ++m.fatal_errors;
        return;
    }
    // Without letters the whole atom is fixed, and coordinates that are already invariant are
    // accepted. The check below applies only to letters given one by one.
    if (letters[0] == " " && letters[1] == " " && letters[2] == " ") {
        m.atom_status[k].fill(model::STATUS_INVARIANT);
        return;
    }
    for (const std::string& letter : letters) {
        const int c = axis_of_letter(letter);
        if (c == 0)
            continue;
        model::Word& status = m.atom_status[k][c - 1];
        // The status is tested letter by letter, so X given twice on one card is reported at the
        // second X, after the first has fixed the coordinate.
        if (!(status == model::STATUS_REFINED)) {
            page::write(run, NOREF_NOT_REFINED, letter, label);
            page::write_card_image(run, card);
            ++m.fatal_errors;
            return;
        }
        status = model::STATUS_INVARIANT;
    }
}

// A restriction may run over several cards, with linres_open carrying its state from one to the
// next. Seven terms can take two cards: five on the first, then two and the closing mark on the
// second, both added to the same restriction i.
void linres_card(Run& run, const model::CardImage& card)
{
    JobModel& m = run.model;
    const bool starts = m.linres_open == 0;
    const int i = starts ? m.nlinres + 1 : m.nlinres;
    if (starts && i > MAX_RESTRICTIONS) {
        page::write(run, LINRES_LIMIT, MAX_RESTRICTIONS);
        ++m.fatal_errors;
        return;
    }

    // The weight is read from the first card of a restriction only.
    float w = 0.0f;
    if (starts && !read_fields(run, card, LINRES_WEIGHT, w))
        return;
    LinresTerms fields;
    const io::ReadResult result = read_terms(card, fields);
    if (!result.ok()) {
        report_bad_field(run, card, result.bad_column);
        return;
    }

    // The restriction is opened only after all fields have been read, so a card with a bad field
    // does not leave an empty one behind.
    if (starts)
        open_restriction(m, i, w);
    for (const LinresTerm& term : fields.terms)
        if (term.present() && !add_term(run, card, i, term, fields.closes()))
            return;

    if (!fields.closes()) {
        m.linres_open = 1;
        return;
    }
    m.linres_open = 0;
    // Only a hard restriction needs two terms; a soft one may hold a single coordinate.
    if (m.r_hard[i] == 1 && m.r_terms[i] < 2) {
        page::write(run, SINGLE_COORDINATE, i);
        page::write_card_image(run, card);
        ++m.fatal_errors;
    }
}

// This must run before number_variables, because the coordinate eliminated from each hard
// restriction changes status here and then gets no variable. The terms still hold coordinate
// codes, so equal codes mean the same coordinate.
void complete_restrictions(Run& run)
{
    JobModel& m = run.model;
    if (m.nlinres <= 0)
        return;

    // Marks of the terms whose coordinate appears in another restriction too.
    std::array<std::array<bool, MAX_TERMS>, MAX_RESTRICTIONS + 1> shared{};
    bool overlap = false;
    for (int i = 1; i <= m.nlinres; ++i)
        for (int j = i + 1; j <= m.nlinres; ++j)
            for (int ti = 1; ti <= m.r_terms[i]; ++ti)
                for (int tj = 1; tj <= m.r_terms[j]; ++tj) {
                    const int code = m.r_code[i][ti];
                    if (code != m.r_code[j][tj])
                        continue;
                    const model::CoordRef ref = model::coord_of_code(code);
                    page::write(run, SHARED_COORDINATE, axis_letter(ref.coord),
                                m.atom_label[ref.atom], i, j);
                    page::add_only(run, 1);
                    shared[static_cast<std::size_t>(i)][static_cast<std::size_t>(ti - 1)] = true;
                    shared[static_cast<std::size_t>(j)][static_cast<std::size_t>(tj - 1)] = true;
                    overlap = true;
                }
    if (overlap) {
        page::write(run, PSEUDOHEXAGONAL);
        page::count_line(run);
    }

    // Soft restrictions eliminate nothing, so without hard ones the statuses stay as they are.
    if (m.nhard <= 0)
        return;
    for (int i = 1; i <= m.nlinres; ++i) {
        if (m.r_hard[i] != 1)
            continue;
        // The first term found in no other restriction is eliminated: if x is shared and y is not,
        // t becomes 2. Eliminating a shared coordinate would leave the other restriction with a
        // term that has no variable.
        int t = 1;
        while (t <= m.r_terms[i] &&
               shared[static_cast<std::size_t>(i)][static_cast<std::size_t>(t - 1)])
            ++t;
        if (t > m.r_terms[i]) {
            page::write(run, CANNOT_ELIMINATE, i);
            ++m.fatal_errors;
            continue;
        }
        m.r_eliminated[i] = t;
        const model::CoordRef ref = model::coord_of_code(m.r_code[i][t]);
        // The new status keeps number_variables from counting the coordinate, which is to follow
        // from the other terms.
        m.atom_status[ref.atom][ref.coord - 1] = model::STATUS_RESTRICTED;
    }
}

// Coordinates are numbered first, atom by atom, then the refined cell parameters, with the ratio
// variables counted last. Two atoms with one fixed coordinate give 5, two cell parameters make 7,
// and one ratio variable brings nv to 8.
void number_variables(Run& run)
{
    JobModel& m = run.model;
    if (m.atom_count == 0) {
        page::write(run, NO_ATOM_CARDS);
        ++m.fatal_errors;
        // Nothing is numbered; no count of an earlier job may stand for this one.
        m.coord_var_count = 0;
        m.cell_var_count = 0;
        m.model_var_count = 0;
        m.nv = 0;
        return;
    }

    // Variables beyond the limit are counted, not kept: the limit is reported afterwards.
    auto keep = [&](int j, int kind, int atom) {
        if (j > model::MAX_VARIABLES)
            return;
        // Kinds 1 to 3 are the axes of an atom; kinds 4 to 9 are the cell parameters, stored with
        // atom 0.
        m.var_kind[j] = kind;
        m.var_atom[j] = atom;
    };
    int j = 0;
    for (int k = 1; k <= m.atom_count; ++k)
        for (int c = 1; c <= 3; ++c) {
            if (m.atom_status[k][c - 1] == model::STATUS_REFINED) {
                ++j;
                m.var_of_coord[k][c - 1] = j;
                keep(j, c, k);
            } else {
                // Zero means that the coordinate has no variable; it also replaces a number left
                // from an earlier job.
                m.var_of_coord[k][c - 1] = 0;
            }
        }
    m.coord_var_count = j;
    if (m.refine_cell != 0)
        for (int p = 1; p <= 6; ++p)
            if (m.cell_status[p - 1] == model::STATUS_REFINED) {
                ++j;
                keep(j, p + 3, 0);
                // This list counts from 0, unlike the variables: after 5 coordinates, the first
                // cell parameter is variable 6 and goes to index 0.
                m.cell_var_param[j - m.coord_var_count - 1] = p;
            }
    m.cell_var_count = j - m.coord_var_count;
    m.model_var_count = j;
    m.nv = j + m.ndov;
}

// It needs the numbers from number_variables and may run only once per job, since a second pass
// would decode variable numbers as coordinate codes.
void finish_restrictions(JobModel& m)
{
    for (int i = 1; i <= m.nlinres; ++i) {
        m.r_constant[i] = 0.0f;
        for (int t = 1; t <= m.r_terms[i]; ++t) {
            // The eliminated term has no variable, so it keeps its coordinate code. In a soft
            // restriction r_eliminated is 0, which no t matches, and all terms are converted.
            if (t == m.r_eliminated[i])
                continue;
            const model::CoordRef ref = model::coord_of_code(m.r_code[i][t]);
            m.r_code[i][t] = m.var_of_coord[ref.atom][ref.coord - 1];
        }
    }
}

}  // namespace zor::deck
