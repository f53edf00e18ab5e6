// The deck of an imported structure, card by card in the layouts the deck reader reads.
#include "exchange/import_deck.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "io/layout.hpp"

namespace zor::exchange {
namespace {

// Card layouts as the deck reader reads them, with the keyword in front. Reals are written
// in F form with a decimal point, which the E fields of the BONDIS card read as punched.
const io::Layout TITLE_CARD{"(A6,A72)"};
const io::Layout ZOR76_CARD{"(A6,TR1,I3,14I2,TR2,5I2)"};
const io::Layout CELL_CARD{"(A6,TR1,A4,TR9,6F10.4)"};
const io::Layout ATOM_CARD{"(A6,TR1,A6,3F8.5,TR2,A3,TR1,A30)"};
const io::Layout BONDIS_CARD{"(A6,TR1,3(A3,TR1),TR1,4F10.4,3F5.2)"};
const io::Layout NOREF_CARD{"(A6,TR1,A6,3(A1,TR2))"};
const io::Layout METHOD_CARD{"(A6,TR4,I5)"};
const io::Layout SYMEQ_CARD{"(A6,TR1,A6,TR1,A6,TR1,A40)"};
const io::Layout DISTAN_CARD{"(A6,TR1,A6,TR1,A6,TR1,2F10.5)"};
const io::Layout GENER_CARD{"(A6,TR4,3I5)"};
const io::Layout KEYWORD_CARD{"(A6)"};


std::string padded(const std::string& s, std::size_t width)
{
    std::string out = s.substr(0, width);
    out.resize(width, ' ');
    return out;
}

std::string card(const io::Layout& layout, const std::vector<io::OutValue>& values)
{
    std::vector<std::string> records = io::format(layout, values);
    std::string out = records.empty() ? std::string() : records.front();
    out.resize(80, ' ');
    return out;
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

// A coordinate as the card's F8.5 field holds it, never as "-0.00000".
float card_coordinate(double v)
{
    const float f = static_cast<float>(v);
    return std::fabs(f) < 5e-6f ? 0.0f : f;
}

}  // namespace

std::vector<std::string> deck_cards(const std::string& title, const Structure& s,
                                    const std::vector<std::pair<std::string, std::string>>& bonds)
{
    std::vector<std::string> cards;
    cards.push_back(card(TITLE_CARD, {"TITLE ", padded(title, 72)}));
    // Coordinates and cell refined for 20 cycles of Marquardt steps, which reach the minimum
    // where Newton-Gauss steps drift away from it; the refined deck written at the end.
    cards.push_back(card(ZOR76_CARD, {"ZOR-76", 0, 0, 0, 20, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 1}));
    cards.push_back(card(METHOD_CARD, {"METHOD", 1}));
    const gemmi::UnitCell& c = s.cell;
    cards.push_back(card(CELL_CARD, {"CELL  ", crystal_system_indicator(s.number),
                                     static_cast<float>(c.a), static_cast<float>(c.b),
                                     static_cast<float>(c.c), static_cast<float>(c.alpha),
                                     static_cast<float>(c.beta), static_cast<float>(c.gamma)}));
    for (const Site& site : s.sites)
        cards.push_back(card(ATOM_CARD, {"ATOM  ", padded(site.label, 6),
                                         card_coordinate(site.xyz[0]),
                                         card_coordinate(site.xyz[1]),
                                         card_coordinate(site.xyz[2]), padded(site.type, 3),
                                         padded(site.code, 30)}));
    if (std::find(s.origin_fixed.begin(), s.origin_fixed.end(), true) != s.origin_fixed.end()) {
        const auto t = std::find_if(s.sites.begin(), s.sites.end(),
                                    [](const Site& site) { return !site.oxygen; });
        auto letter = [&](int k) { return s.origin_fixed[k] ? std::string(1, "XYZ"[k]) : " "; };
        cards.push_back(card(NOREF_CARD, {"NOREF ", padded(t->label, 6), letter(0), letter(1),
                                          letter(2)}));
    }
    if (s.interrupted) {
        for (const GeneratedAtom& a : s.explicit_distances.atoms)
            cards.push_back(card(SYMEQ_CARD, {"SYMEQ ", padded(a.parent, 6), padded(a.label, 6),
                                              padded(a.operator_text, 40)}));
        for (const PrescribedDistance& d : s.explicit_distances.distances)
            cards.push_back(card(DISTAN_CARD, {"DISTAN", padded(d.first, 6), padded(d.second, 6),
                                               d.value, d.weight}));
    } else {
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
    }
    cards.push_back(card(KEYWORD_CARD, {"END   "}));
    cards.push_back(card(KEYWORD_CARD, {"FINISH"}));
    return cards;
}

}  // namespace zor::exchange
