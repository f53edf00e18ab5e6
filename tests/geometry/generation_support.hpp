// A run that builds the model from deck cards and then runs the symmetry expansion.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "deck/cell_atom_cards.hpp"
#include "deck/symmetry_card.hpp"
#include "geometry/generation.hpp"
#include "io/layout.hpp"
#include "io/units.hpp"
#include "test_run.hpp"

namespace zor::testing {

inline constexpr const char* SHIPPED_SYMMETRY_FILE = ZOR_SOURCE_DIR "/data/space_groups.dat";

struct GenerRun {
    TestRun run;
    model::JobModel& m = run.model();

    GenerRun() { run->units.connect(10, SHIPPED_SYMMETRY_FILE); }

    // Runs the CELL, ATOM and SYMEQ cards through their handlers and expands the symmetry
    // at the GENER card; other cards are passed over. A print flag of 0 or 1 replaces the
    // card's own.
    void cards(const std::vector<std::string>& deck, int print = -1)
    {
        for (const std::string& line : deck) {
            const model::CardImage card(line);
            const std::string_view keyword = card.view().substr(0, 6);
            if (keyword == "CELL  ")
                deck::cell_card(*run, card);
            else if (keyword == "ATOM  ")
                deck::atom_card(*run, card);
            else if (keyword == "SYMEQ ")
                deck::symeq_card(*run, card);
            else if (keyword == "GENER ")
                gener(card, print);
        }
    }

    // A deck of the examples folder.
    void example(const char* name, int print = -1)
    {
        std::vector<std::string> deck;
        io::read_text_records(std::string(ZOR_SOURCE_DIR "/examples/") + name, deck);
        ASSERT_FALSE(deck.empty()) << name;
        cards(deck, print);
    }

    // The GENER card's fields, then the expansion with the symmetry file as the input unit,
    // as the card's handler does it.
    void gener(const model::CardImage& card, int print)
    {
        static const io::Layout GENER_CARD{"(TR10,3I5)"};
        int space_group = 0, unit = 0, flag = 0;
        io::read_card(card.view(), GENER_CARD, space_group, unit, flag);
        m.connectivity_state = model::CONNECTIVITY_PENDING;
        m.space_group = space_group;
        m.symmetry_unit = 10;
        m.gener_print = print >= 0 ? print : flag;
        const int deck_unit = m.input_unit;
        m.input_unit = m.symmetry_unit;
        geometry::gener(*run);
        m.input_unit = deck_unit;
    }

    const std::vector<std::string>& console() const { return run.run->console.captured(); }
};

}  // namespace zor::testing
