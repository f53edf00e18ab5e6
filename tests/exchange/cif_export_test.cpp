// The CIF block of a model: read back by gemmi and by the import, it gives the model's deck.
#include "exchange/cif_export.hpp"

#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deck/datin.hpp"
#include "driver/job_driver.hpp"
#include "model/valid_model.hpp"
#include "exchange/cif_import.hpp"
#include "exchange/deck_text.hpp"
#include "temp_folder.hpp"
#include "test_run.hpp"

namespace zor {
namespace {

using testing::cards_of;
using testing::field;
using testing::slurp_example;

std::vector<std::string> example_deck(const std::string& name)
{
    return testing::lines_of_deck(slurp_example(name));
}

int run(const std::string& arguments) { return testing::run_zor76(arguments); }

// The model of an example deck as read, exported and imported again: the deck's cards.
TEST(CifExport, ModelReadsBackAsItsDeck)
{
    for (const char* name : {"SOD", "LTA", "FAU", "MFI", "PTY"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> deck = example_deck(name);
        testing::TestRun run(deck);
        deck::datin(*run);
        ASSERT_EQ(run.model().deck_finished, 0);
        exchange::CifExport cif(name);
        cif.add_final_model(*run);
        ASSERT_EQ(cif.model_count(), 1);

        exchange::ImportResult back = exchange::import_cif_text(cif.text(), "export.cif", {});
        ASSERT_EQ(back.error, "");
        EXPECT_EQ(back.cards[0].substr(0, 12), "TITLE " + std::string(name) + "_1 ");
        for (const char* keyword : {"GENER", "BONDIS"})
            EXPECT_EQ(cards_of(back.cards, keyword)[0].substr(0, 20),
                      cards_of(deck, keyword)[0].substr(0, 20));
        const std::string cell = cards_of(back.cards, "CELL")[0];
        const std::string hand_cell = cards_of(deck, "CELL")[0];
        EXPECT_EQ(cell.substr(0, 11), hand_cell.substr(0, 11));
        for (int p = 0; p < 6; ++p)
            EXPECT_NEAR(field(cell, 21 + 10 * p, 10), field(hand_cell, 21 + 10 * p, 10), 5e-4f);
        const std::vector<std::string> atoms = cards_of(back.cards, "ATOM");
        const std::vector<std::string> hand_atoms = cards_of(deck, "ATOM");
        ASSERT_EQ(atoms.size(), hand_atoms.size());
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            SCOPED_TRACE(hand_atoms[i]);
            EXPECT_EQ(atoms[i].substr(0, 13), hand_atoms[i].substr(0, 13));
            EXPECT_EQ(atoms[i].substr(37, 36), hand_atoms[i].substr(37, 36));
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(field(atoms[i], 14 + 8 * k, 8), field(hand_atoms[i], 14 + 8 * k, 8),
                            1.5e-5f);
        }
    }
}

TEST(CifExport, BlockHoldsSymmetryStatisticsAndDistances)
{
    testing::TestRun run(example_deck("SOD"));
    deck::datin(*run);
    model::JobModel& m = run.model();
    m.r_factor = 0.0123456f;
    m.sigma = 1.5f;
    exchange::CifExport cif("SOD");
    cif.add_final_model(*run);
    run->progress.job = 3;
    run->progress.set = 2;
    cif.add_final_model(*run);

    gemmi::cif::Document doc = gemmi::cif::read_string(cif.text());
    ASSERT_EQ(doc.blocks.size(), 2u);
    gemmi::cif::Block& b = doc.blocks[0];
    EXPECT_EQ(b.name, "SOD_1");
    EXPECT_EQ(doc.blocks[1].name, "SOD_3_2");
    EXPECT_EQ(*b.find_value("_space_group_IT_number"), "229");
    EXPECT_EQ(gemmi::cif::as_string(*b.find_value("_space_group_name_H-M_alt")), "I m -3 m");
    EXPECT_EQ(gemmi::cif::as_string(*b.find_value("_space_group_name_Hall")), "-I 4 2 3");
    EXPECT_EQ(b.find_values("_space_group_symop_operation_xyz").length(), 96);
    EXPECT_EQ(*b.find_value("_cell_length_a"), "8.9650");
    EXPECT_EQ(*b.find_value("_cell_angle_gamma"), "90.0000");
    EXPECT_EQ(*b.find_value("_refine_ls_wR_factor_all"), "0.01235");
    EXPECT_EQ(*b.find_value("_refine_ls_goodness_of_fit_all"), "1.50000");
    EXPECT_NE(gemmi::cif::as_string(*doc.blocks[1].find_value("_refine_special_details"))
                  .find("APID set 2"),
              std::string::npos);

    gemmi::cif::Table sites = b.find("_atom_site_", {"label", "type_symbol", "fract_x", "fract_z"});
    ASSERT_EQ(sites.length(), 2);
    EXPECT_EQ(sites[0].str(0), "O1");
    EXPECT_EQ(sites[0].str(2), "0.14670");
    EXPECT_EQ(sites[0].str(3), "0.85330");
    EXPECT_EQ(sites[1].str(1), "Si");

    // One T-O bond, the two kinds of O-O edge and one T-T distance, each between a deck
    // atom and a symmetry image of one, prescribed as the BONDIS card gives them.
    gemmi::cif::Table distances =
        b.find("_restr_distance_", {"atom_site_label_1", "atom_site_label_2", "site_symmetry_1",
                                    "site_symmetry_2", "target", "obs", "details"});
    ASSERT_EQ(distances.length(), m.distance_count);
    ASSERT_EQ(distances.length(), 4);
    std::vector<std::string> kinds;
    for (int k = 0; k < 4; ++k)
        kinds.push_back(distances[static_cast<std::size_t>(k)].str(6));
    EXPECT_EQ(kinds, (std::vector<std::string>{"T-O", "O-O", "O-O", "T-T"}));
    // T1 at (1/4, 1/2, 0) and O1 at (0.1467, 1/2, 0.8533 - 1) of a cube of 8.965 A are
    // sqrt(0.1033^2 + 0.1467^2) * 8.965 = 1.6085 A apart; the T-T distance to T1 under
    // operator 39 (-z, y, -x), at (0, 1/2, -1/4), is 8.965 / sqrt(8) = 3.1696 A.
    auto bond = distances[0];
    EXPECT_EQ(bond.str(0) + " " + bond.str(1) + " " + bond.str(3), "T1 O1 1_554");
    EXPECT_EQ(bond[2], ".");
    EXPECT_EQ(bond.str(4), "1.6100");
    EXPECT_EQ(bond.str(5), "1.6085");
    auto tt = distances[3];
    EXPECT_EQ(tt.str(0) + " " + tt.str(1) + " " + tt.str(3), "T1 T1 39_555");
    EXPECT_EQ(tt.str(5), "3.1696");
}

// Twenty random starts of PTY: many sets run away (R near 1E16 and beyond, or no number at
// all) and none of them may count as refined or reach the CIF. The ordinary job after them
// is refined and has its block.
TEST(CifExport, TwentyApidSetsGiveBlocksOfFiniteNumbersOnly)
{
    const std::vector<std::string> ordinary = example_deck("PTY");
    std::vector<std::string> deck = ordinary;
    ASSERT_EQ(deck[1].substr(0, 6), "ZOR-76");
    deck[1].replace(12, 2, "20");
    while (!deck.empty() && deck.back().rfind("FINISH", 0) != 0)
        deck.pop_back();
    ASSERT_FALSE(deck.empty());
    deck.pop_back();
    deck.insert(deck.end(), ordinary.begin(), ordinary.end());
    testing::TestRun run(deck);
    exchange::CifExport cif("PTY");
    run->final_model = [&](const zor::Run& r) { cif.add_final_model(r); };
    int sets = 0, refined = 0, given_up = 0;
    run->unit_end = [&](const zor::Run& r, const UnitEnd& end) {
        ++sets;
        if (end.outcome != Outcome::refined) {
            given_up += end.outcome == Outcome::diverged;
            return;
        }
        ++refined;
        EXPECT_TRUE(std::isfinite(r.model.r_factor)) << "set " << r.model.current_set;
        EXPECT_LE(r.model.r_factor, 0.5f);
        EXPECT_TRUE(model::valid_model(r.model)) << "set " << r.model.current_set;
    };
    driver::job_driver(*run);
    EXPECT_EQ(sets, 21);
    EXPECT_GT(given_up, 0);  // the case this guards
    EXPECT_GT(refined, 0);
    EXPECT_EQ(cif.model_count(), refined);

    gemmi::cif::Document doc = gemmi::cif::read_string(cif.text());
    ASSERT_EQ(static_cast<int>(doc.blocks.size()), refined);
    const char* const NUMERIC[] = {"_cell_length_a", "_cell_length_b", "_cell_length_c",
                                   "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma",
                                   "_atom_site_fract_x", "_atom_site_fract_y",
                                   "_atom_site_fract_z", "_restr_distance_obs",
                                   "_refine_ls_wR_factor_all"};
    for (gemmi::cif::Block& b : doc.blocks)
        for (const char* tag : NUMERIC) {
            SCOPED_TRACE(b.name + " " + tag);
            gemmi::cif::Column values = b.find_values(tag);
            ASSERT_GT(values.length(), 0);
            for (const std::string& v : values)
                EXPECT_TRUE(std::isfinite(gemmi::cif::as_number(v))) << v;
        }
}

// The CIF comes beside the run's files and changes none of them.
TEST(CifOption, WritesTheCifBesideAnUnchangedRun)
{
    const std::string deck = slurp_example("SOD");
    testing::TempFolder plain, with_cif;
    plain.write("SOD.ZOR", deck);
    with_cif.write("SOD.ZOR", deck);
    const std::string date = std::string("--date '") + testing::TEST_DATE + "' ";
    ASSERT_EQ(run(date + "'" + plain.path() + "/SOD.ZOR'"), 0);
    ASSERT_EQ(run(date + "--cif '" + with_cif.path() + "/SOD.ZOR'"), 0);
    for (const char* file : {"SOD.OUT", "SOD.NEW", "SOD.CNT"})
        EXPECT_EQ(with_cif.read(file), plain.read(file)) << file;
    const std::string text = with_cif.read("SOD.cif");
    EXPECT_EQ(text.rfind("# Final models of a zor76 run", 0), 0u);
    EXPECT_NO_THROW(gemmi::cif::read_string(text));
    EXPECT_EQ(plain.read("SOD.cif"), "");
    // The CIF of an earlier run is replaced.
    ASSERT_EQ(run(date + "--cif '" + with_cif.path() + "/SOD.ZOR'"), 0);
    EXPECT_EQ(with_cif.read("SOD.cif"), text);

    EXPECT_EQ(run("--cif"), 2);
}

// The structure a deck was imported from stays: the run refuses before it replaces anything.
TEST(CifOption, NeverReplacesACifItDidNotWrite)
{
    testing::TempFolder folder;
    folder.write("SOD.ZOR", slurp_example("SOD"));
    folder.write("SOD.cif", "data_SOD\n_cell_length_a 8.965\n");
    EXPECT_EQ(run("--cif '" + folder.path() + "/SOD.ZOR'"), 1);
    EXPECT_EQ(folder.read("SOD.cif"), "data_SOD\n_cell_length_a 8.965\n");
    EXPECT_FALSE(std::ifstream(folder.path() + "/SOD.OUT").good());
    EXPECT_EQ(run("'" + folder.path() + "/SOD.ZOR'"), 0);
    EXPECT_EQ(folder.read("SOD.cif"), "data_SOD\n_cell_length_a 8.965\n");
}

}  // namespace
}  // namespace zor
