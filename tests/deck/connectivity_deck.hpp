// Cards for the connectivity and distance tests, and a framework to try them on.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "deck/card_columns.hpp"
#include "deck/cell_atom_cards.hpp"
#include "deck/connectivity_cards.hpp"
#include "deck/distance_cards.hpp"
#include "deck/symmetry_card.hpp"
#include "run/run.hpp"

namespace zor::testing {

// TETCON card: the central atom in columns 14-19, then eight labels 7 columns apart.
inline std::string tetcon(const std::array<std::string_view, 9>& labels)
{
    std::string s = card({{1, "TETCON"}}).str();
    for (std::size_t i = 0; i < labels.size(); ++i)
        s.replace(13 + 7 * i, labels[i].size(), labels[i]);
    return s;
}

// BONDIS card: types at 8, 12, 16; a, b, d, c in 10 columns from 21; weights in 5 from 61.
inline std::string bondis(std::string_view t1, std::string_view t2, std::string_view t3,
                          std::string_view a, std::string_view b, std::string_view d,
                          std::string_view c, std::string_view w_to, std::string_view w_oo,
                          std::string_view w_tt)
{
    return card({{1, "BONDIS"}, {8, t1}, {12, t2}, {16, t3}, {21, a}, {31, b}, {41, d},
                 {51, c}, {61, w_to}, {66, w_oo}, {71, w_tt}})
        .str();
}

// DISTAN card: labels at 8 and 15, DO at 22, weight at 32, mark at 42, reference at 43.
inline std::string distan(std::string_view atom1, std::string_view atom2,
                          std::string_view distance, std::string_view weight = "",
                          std::string_view mark = "", std::string_view reference = "")
{
    return card({{1, "DISTAN"}, {8, atom1}, {15, atom2}, {22, distance}, {32, weight},
                 {42, mark}, {43, reference}})
        .str();
}

// ATOM card: label at 8, x, y, z in 8 columns from 14, type at 40, code at 44.
inline std::string atom(std::string_view label, std::string_view x, std::string_view y,
                        std::string_view z, std::string_view type, std::string_view code = "")
{
    return card({{1, "ATOM"}, {8, label}, {14, x}, {22, y}, {30, z}, {40, type}, {44, code}})
        .str();
}

// SYMEQ card: the independent atom at 8, the new label at 15, the operator from 22.
inline std::string symeq(std::string_view parent, std::string_view label,
                         std::string_view text)
{
    return card({{1, "SYMEQ"}, {8, parent}, {15, label}, {22, text}}).str();
}

// Alpha-cristobalite, SiO2 in P 41 21 2 (a = 4.9717, c = 6.9223 A): SI1 lies on a twofold
// axis, so its bonds to O1 and O2 are one bond, those to O3 and O4 another (1.6035 and
// 1.6025 A). SI2 to SI5 are the Si atoms across O1 to O4, all 3.0699 A from SI1.
inline std::vector<std::string> cristobalite_atoms()
{
    return {
        card({{1, "CELL"}, {8, "TET"}, {21, "4.9717"}, {41, "6.9223"}}).str(),
        atom("SI1", "0.30030", "0.30030", "0.00000", "SI", "X,X,0"),
        atom("O1", "0.23920", "0.10440", "0.17870", "O"),
    };
}

inline std::vector<std::string> cristobalite_images()
{
    return {
        symeq("O1", "O2", "Y,X,-Z"),
        symeq("O1", "O3", "1/2+Y,1/2-X,-1/4+Z"),
        symeq("O1", "O4", "1/2-X,1/2+Y,1/4-Z"),
        symeq("SI1", "SI2", "1/2-Y,-1/2+X,1/4+Z"),
        symeq("SI1", "SI3", "-1/2+Y,1/2-X,-1/4+Z"),
        symeq("SI1", "SI4", "1/2+Y,1/2-X,-1/4+Z"),
        symeq("SI1", "SI5", "1/2-Y,1/2+X,1/4+Z"),
    };
}

inline std::string cristobalite_tetcon()
{
    return tetcon({"SI1", "O1", "O2", "O3", "O4", "SI2", "SI3", "SI4", "SI5"});
}

// T-O 1.61 A at 145 degrees, weights 1.0, 0.5 and 0.2.
inline std::string silicon_bondis()
{
    return bondis("SI", "O", "SI", "1.61", "0.0", "0.0", "145.0", "1.0", "0.5", "0.2");
}

// DISTAN cards for pairs of n atoms A1, A2, ... of a cubic cell, with DO 1.001, 1.002, ...
inline std::vector<std::string> pair_distances(int n, int cards_wanted)
{
    std::vector<std::string> deck = {card({{1, "CELL"}, {8, "CUB"}, {21, "10.0"}}).str()};
    for (int i = 1; i <= n; ++i) {
        const std::string x = "0." + std::to_string(100 + i);
        deck.push_back(atom("A" + std::to_string(i), x, "0.2", "0.3", "SI"));
    }
    int made = 0;
    for (int i = 1; i <= n && made < cards_wanted; ++i)
        for (int j = i + 1; j <= n && made < cards_wanted; ++j) {
            ++made;
            deck.push_back(distan("A" + std::to_string(i), "A" + std::to_string(j),
                                  std::to_string(1.0 + 0.001 * made)));
        }
    return deck;
}

// The cards of a job without its END card, in deck order.
inline std::vector<std::string> cards(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Hands cards to their handlers as the deck reader does, for the card families used here.
inline void feed(Run& run, const std::vector<std::string>& deck)
{
    for (const std::string& text : deck) {
        const model::CardImage c(text);
        const std::string_view keyword = c.view().substr(0, 6);
        if (keyword == "CELL  ")
            deck::cell_card(run, c);
        else if (keyword == "ATOM  ")
            deck::atom_card(run, c);
        else if (keyword == "SYMEQ ")
            deck::symeq_card(run, c);
        else if (keyword == "TETCON")
            deck::tetcon_card(run, c);
        else if (keyword == "BONDIS")
            deck::bondis_card(run, c);
        else if (keyword == "DISTAN")
            deck::distan_card(run, c);
    }
}

}  // namespace zor::testing
