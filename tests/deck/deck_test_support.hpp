// Expected listing text built by hand from the record layouts, and a scratch run folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "temp_folder.hpp"
#include "test_run.hpp"

namespace zor::testing {

// The eight records of a page header as the file holds them (carriage control dropped).
inline std::vector<std::string> page_header(std::string_view title, int page)
{
    std::string text(title);
    text.resize(72, ' ');
    char number[16];
    std::snprintf(number, sizeof number, "%4d", page);
    return {"", "", "",
            "  ZOR-76-02A    " + text + "  DATE: " + TEST_DATE + "       PAGE" + number,
            "", "", "", ""};
}

// A card as the listing shows it after " CARD IMAGE: ": always 80 columns.
inline std::string card_image(std::string_view card)
{
    std::string text(card.substr(0, 80));
    text.resize(80, ' ');
    return "CARD IMAGE: " + text;
}

inline std::vector<std::string> not_allowed(std::string_view card)
{
    return {"THE FOLLOWING CARD IS NOT ALLOWED:", card_image(card)};
}

// Joins groups of expected lines into one list.
inline std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::vector<std::string> no_atom_cards()
{
    return {"", "", "** ERROR: THERE ARE NO ATOM CARDS"};
}

inline std::vector<std::string> no_cell_card()
{
    return {"", "", "** INPUT ERROR: NO CELL CARD SUPPLIED"};
}

// A job without ATOM and CELL cards: both are reported when its input is complete.
inline std::vector<std::string> no_atom_and_cell_cards()
{
    return join({no_atom_cards(), no_cell_card()});
}

inline std::vector<std::string> terminated(int errors)
{
    char number[16];
    std::snprintf(number, sizeof number, "%4d", errors);
    return {"", "", std::string("THERE ARE AT LEAST ") + number +
                        " FATAL ERRORS IN THIS INPUT. EXECUTION IS TERMINATED"};
}

inline std::vector<std::string> finished()
{
    return {"", "", "** ZOR 76 FINISHED ***", "", ""};
}

}  // namespace zor::testing
