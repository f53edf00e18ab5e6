// TETCON and BONDIS cards.
#include "deck/connectivity_cards.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

#include "deck/card_fields.hpp"
#include "geometry/tetrahedral_distances.hpp"
#include "page/pages.hpp"

namespace zor::deck {
namespace {

using model::JobModel;
using model::Label;
using model::Word;

//  columns 14-19   21-26 28-33 35-40 42-47   49-54 56-61 63-68 70-75
//          centre  O1    O2    O3    O4      T'1   T'2   T'3   T'4
const io::Layout TETCON_CARD{"(TR13,9(A6,TR1))"};
const io::Layout TETCON_LIMIT{
    "(/,/,'***',' DIMENSION CHECK: NUMBER OF TETCON CARDS LIMITD TO,',I4)"};
const io::Layout CENTRAL_ATOM_UNKNOWN{
    "(/,/,'***ERROR ON TETCON CARD NO',I3,"
    "': CENTRAL ATOM NOT SUPPLIED ON AN ATOM OR SYMEQ CARD, CARD IGNORED')"};
const io::Layout CENTRAL_ATOM_TWICE{
    "(/,/,'***',' ERROR: ATOM ',A6,' APPEARS TWICE AS CENTRA ATOM,',"
    "' ON A TETCON CARD (TETCON CARD NO',I3,' AND',I3,')',/,TR5,'CARD IGNORED')"};
const io::Layout NEIGHBOUR_UNKNOWN{
    "(/,/,'***',' ERROR ON TETCON CARD NO',I3,': UNKNOWN LABE ,',A6,/,TR5,'CARD IMAGE: ',"
    "9(A6,TR1))"};

//  columns 8-10 12-14 16-18   21-30 31-40 41-50 51-60   61-65 66-70 71-75
//          T    O     T'      a     b     d     c       W(T-O) W(O-O) W(T-T)
const io::Layout BONDIS_CARD{"(TR7,3(A3,TR1),TR1,4E10.4,3F5.0)"};
const io::Layout BONDIS_LIMIT{
    "(/,/,'***',' DIMENSION CHECK: NUMBER OF BONDIS CARDS LIMITD TO,',I5)"};
const io::Layout TYPE_NOT_ON_ATOM_CARD{
    "(/,/,'***',' WARNING: ATOM TYPE ',A3,' PUNCHED ON BONDISCARD NO,',I3,"
    "' DOES NOT APPEAR ON AN ATOM CARD')"};

const io::Layout NO_BONDIS{"(/,/,'***',' ERROR: NO BONDIS CARDS SUPPLIED')"};
const io::Layout CONNECTIVITY_AFTER_DISTAN{
    "(/,/,'***',' ERROR: ',A6,' CARD FOLLOWS A DISTAN CARD.',"
    "' ALL CONNECTIVITY CARDS MUST COME BEFORE THE DISTAN CARDS')"};

constexpr float DEFAULT_REFERENCE_ANGLE = 145.0f;

// Searches only the types met so far on ATOM cards and, unlike atom_type_of, never adds one. Types
// are numbered from 1, which leaves 0 free to mean not found.
int type_number(const JobModel& m, const Word& name)
{
    for (int k = 1; k <= m.atom_type_count; ++k)
        if (m.atom_type_names[k] == name)
            return k;
    return 0;
}

}  // namespace

bool expand_connectivity(Run& run, ExpansionPoint point)
{
    JobModel& m = run.model;
    if (m.connectivity_state != model::CONNECTIVITY_PENDING)
        return true;
    // Set before the BONDIS check, so that a later call finds nothing pending and the missing
    // cards are reported and counted only once.
    m.connectivity_state = model::CONNECTIVITY_GENERATED;
    if (m.bondis_present == 0) {
        page::write(run, NO_BONDIS);
        ++m.fatal_errors;
        return false;
    }
    geometry::build_tetrahedral_distances(run);
    // With 40 distances in the table after the build, connectivity_distances becomes 40; do_count
    // becomes 40 too at the first DISTAN card, but keeps its value at the end of the input.
    m.connectivity_distances = m.distance_count;
    if (point == ExpansionPoint::first_distan)
        m.do_count = m.distance_count;
    return true;
}

bool connectivity_card_too_late(Run& run, const model::CardImage& card)
{
    JobModel& m = run.model;
    // Generated distances are numbered before the DISTAN distances, and a DISTAN card
    // expands the connectivity as it stands; a later row would be counted twice or never.
    if (m.connectivity_state != model::CONNECTIVITY_GENERATED && m.distan_distances == 0)
        return false;
    // The first six columns name the card in the message, since TETCON and GENER cards both come
    // through this check.
    page::write(run, CONNECTIVITY_AFTER_DISTAN, card.view().substr(0, 6));
    page::write_card_image(run, card);
    ++m.fatal_errors;
    return true;
}

void tetcon_card(Run& run, const model::CardImage& card)
{
    // This test has to come before the state is set to pending below: that would overwrite the
    // generated state it looks for, and the table would be expanded a second time.
    if (connectivity_card_too_late(run, card))
        return;

    JobModel& m = run.model;
    m.connectivity_state = model::CONNECTIVITY_PENDING;
    const int t = m.tetcon_count + 1;
    if (t > model::MAX_TETCON) {
        page::write(run, TETCON_LIMIT, model::MAX_TETCON);
        ++m.fatal_errors;
        return;
    }
    // The row is claimed before its labels are checked. A card rejected below gives it back by
    // setting the count to t - 1, so the next card reuses the same number.
    m.tetcon_count = t;

    std::array<Label, 9> labels;
    // All nine fields are text, so no numeric field can fail and the read result is not needed.
    std::apply([&](auto&... l) { io::read_card(card.view(), TETCON_CARD, l...); }, labels);
    // Clears whatever the row held before; a slot left at 0 has no neighbour.
    m.tetcon_neighbour[t].fill(0);

    // Searching up to total_atoms also finds atoms generated by symmetry, not just the independent
    // ones.
    const int centre = model::find_label(m, labels[0], m.total_atoms);
    if (centre == 0) {
        page::write(run, CENTRAL_ATOM_UNKNOWN, t);
        m.tetcon_count = t - 1;
        page::write_card_image(run, card);
        ++m.fatal_errors;
        return;
    }
    m.tetcon_centre[t] = centre;
    // Only earlier accepted rows are compared. If card 4 repeats the centre of row 2, the message
    // names 2 and 4 and the count returns to 3.
    for (int u = 1; u < t; ++u) {
        if (m.tetcon_centre[u] == centre) {
            page::write(run, CENTRAL_ATOM_TWICE, labels[0], u, t);
            m.tetcon_count = t - 1;
            page::write_card_image(run, card);
            ++m.fatal_errors;
            return;
        }
    }

    // Slots 0 to 3 take the O labels and 4 to 7 the T' labels, so slot 4 comes from labels[5],
    // columns 49-54. A blank label is allowed; an unknown one is a fatal error, but the row stays
    // and the remaining labels are still checked.
    for (std::size_t slot = 0; slot < 8; ++slot) {
        const Label& label = labels[slot + 1];
        if (label.is_blank())
            continue;
        const int atom = model::find_label(m, label, m.total_atoms);
        if (atom == 0) {
            page::write(run, NEIGHBOUR_UNKNOWN, t, label, labels);
            ++m.fatal_errors;
            continue;
        }
        m.tetcon_neighbour[t][slot] = atom;
    }
}

void bondis_card(Run& run, const model::CardImage& card)
{
    JobModel& m = run.model;
    const int b = m.bondis_count + 1;
    // Set even when the card is rejected below, so that expand_connectivity does not also report
    // that no BONDIS cards were supplied.
    m.bondis_present = 1;
    if (b > model::MAX_BONDIS) {
        page::write(run, BONDIS_LIMIT, model::MAX_BONDIS);
        ++m.fatal_errors;
        return;
    }

    std::array<Word, 3> names;
    std::array<float, 4> coef{};
    model::Vec3 weight{};
    if (!read_fields(run, card, BONDIS_CARD, names[0], names[1], names[2], coef[0], coef[1],
                     coef[2], coef[3], weight[0], weight[1], weight[2]))
        return;
    // Counted only after a clean read, so a card with a bad numeric field uses up no number.
    m.bondis_count = b;

    std::array<int, 3> types{};
    for (std::size_t i = 0; i < 3; ++i) {
        types[i] = type_number(m, names[i]);
        // An unknown type only brings a warning: the function is still stored, with 0 for that
        // type in its key.
        if (types[i] == 0) {
            page::write(run, TYPE_NOT_ON_ATOM_CARD, names[i], b);
            page::add_only(run, 2);
        }
    }
    m.bondis_key[b] = geometry::bond_type_key({types[0], types[1], types[2]});
    // The fourth coefficient, columns 51-60, reads as 0 when left blank and then becomes 145.
    if (coef[3] == 0.0f)
        coef[3] = DEFAULT_REFERENCE_ANGLE;
    m.bondis_coef[b] = coef;
    m.bondis_weight[b] = weight;
}

}  // namespace zor::deck
