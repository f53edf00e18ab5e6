// Decks made from CIFs of frameworks that need more than a site list: polar groups, whose
// origin the deck must fix, and the sample files of a structure database, end to end.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "driver/job_driver.hpp"
#include "exchange/cif_import.hpp"
#include "exchange/deck_text.hpp"
#include "temp_folder.hpp"
#include "test_run.hpp"

namespace zor {
namespace {

using testing::cards_of;

const std::string CIF_DIR = std::string(ZOR_SOURCE_DIR) + "/tests/data/cif/";

struct Refined {
    bool ended = false;
    Outcome outcome = Outcome::input_errors;
    bool converged = false;
    float r = -1;
};

// The deck run in memory; the end of its (only) job.
Refined refine(const std::vector<std::string>& cards)
{
    testing::TestRun run(cards);
    Refined out;
    run->unit_end = [&out](const Run& r, const UnitEnd& end) {
        out.ended = true;
        out.outcome = end.outcome;
        out.converged = end.converged;
        out.r = r.model.r_factor;
    };
    driver::job_driver(*run);
    return out;
}

// A polar group leaves the origin free along its polar directions: the deck fixes one
// coordinate of the first T atom along each, and the refinement converges.
TEST(CifImportPolar, OriginIsFixedAlongEveryPolarDirection)
{
    struct Case {
        const char* cif;
        const char* noref;  // columns 1-20 of the NOREF card
    };
    const Case CASES[] = {
        {"database/ITH.cif", "NOREF  T1          Z"},  // Amm2
        {"database/MFS.cif", "NOREF  T1          Z"},  // Imm2
        {"database/ETR.cif", "NOREF  T1          Z"},  // P63mc
        {"SOS_Pb21a.cif", "NOREF  T1          Z"},  // becomes Pca21: the polar b becomes c
        {"SOD_Fmm2.cif", "NOREF  T1          Z"},
        {"PTY_P1.cif", "NOREF  T1    X  Y  Z"},
        {"SOD_R3m.cif", "NOREF  T1          Z"},  // [111] of rhombohedral axes, c of hexagonal
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.cif);
        exchange::ImportResult r = exchange::import_cif_file(CIF_DIR + c.cif, {});
        ASSERT_EQ(r.error, "");
        const std::vector<std::string> noref = cards_of(r.cards, "NOREF");
        ASSERT_EQ(noref.size(), 1u);
        EXPECT_EQ(noref[0].substr(0, 20), c.noref);
        const Refined end = refine(r.cards);
        ASSERT_TRUE(end.ended);
        EXPECT_EQ(end.outcome, Outcome::refined);
        EXPECT_TRUE(end.converged);
        EXPECT_LT(end.r, 0.01f);
    }
}

// An oxygen bonded to one T atom, a T atom with three oxygens: the symmetry generation
// cannot describe such a framework, so the deck gives its images and distances itself.
TEST(CifImportInterrupted, TerminalOxygensAndIncompleteTetrahedraAreRefined)
{
    auto without = [](std::string cif, const std::string& row) {
        const std::size_t at = cif.find("\n" + row);
        EXPECT_NE(at, std::string::npos) << row;
        return at == std::string::npos ? cif : cif.erase(at + 1, cif.find('\n', at + 1) - at);
    };
    // T1 keeps three of its oxygens.
    const std::string lta = without(testing::slurp(CIF_DIR + "LTA.cif"), "O3 ");
    // P6122: some images need a translation of 11/6, which a SYMEQ card cannot write; the
    // distance is written between images one cell over.
    const std::string stw = without(testing::slurp(CIF_DIR + "database/STW.cif"), "    O1 ");
    struct Case {
        const char* name;
        exchange::ImportResult imported;
    };
    const Case CASES[] = {
        {"PAR", exchange::import_cif_file(CIF_DIR + "database/PAR.cif", {})},
        {"CLO", exchange::import_cif_file(CIF_DIR + "database/CLO.cif", {})},
        {"LTA without O3", exchange::import_cif_text(lta, "lta.cif", {})},
        {"STW without O1", exchange::import_cif_text(stw, "stw.cif", {})},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const exchange::ImportResult& r = c.imported;
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(cards_of(r.cards, "GENER").empty());
        EXPECT_TRUE(cards_of(r.cards, "BONDIS").empty());
        EXPECT_FALSE(cards_of(r.cards, "SYMEQ").empty());
        const std::vector<std::string> distan = cards_of(r.cards, "DISTAN");
        ASSERT_FALSE(distan.empty());
        // T-O bonds of 1.61 A with the weight of a BONDIS card's T-O bonds.
        EXPECT_EQ(distan[0].substr(21, 20), "   1.61000   2.00000");
        const Refined end = refine(r.cards);
        ASSERT_TRUE(end.ended);
        EXPECT_EQ(end.outcome, Outcome::refined);
        EXPECT_TRUE(end.converged);
        EXPECT_LT(end.r, 0.01f);
    }
}

// Every sample file of the database, as a user takes it: imported, refined with --cif, and
// the refined model's CIF imported again. ANO is broken as published and is refused.
TEST(CifImportDatabase, EverySampleFileRefinesAndReadsBack)
{
    const char* const NAMES[] = {"CLO", "CZP", "ETR", "ITH", "JST", "MFS",
                                 "MVY", "PAR", "SOS", "STW", "UTL"};
    for (const char* name : NAMES) {
        SCOPED_TRACE(name);
        testing::TempFolder folder;
        const std::string at = "'" + folder.path() + "/";
        folder.write("in.cif", testing::slurp(CIF_DIR + "database/" + name + ".cif"));
        ASSERT_EQ(testing::run_zor76("import " + at + "in.cif' --output " + at + "X.ZOR'"), 0);
        ASSERT_EQ(testing::run_zor76("--summary --cif " + at + "X.ZOR' > " + at + "summary'"), 0);
        const std::string summary = folder.read("summary");
        EXPECT_NE(summary.find("\"status\":\"refined\""), std::string::npos) << summary;
        const std::size_t r = summary.find("\"R\":");
        ASSERT_NE(r, std::string::npos) << summary;
        EXPECT_LT(std::stof(summary.substr(r + 4)), 0.02f) << summary;

        // The deck of an interrupted framework has no space group for its CIF to name: its
        // refined sites are there, but the file cannot be read back as a structure.
        const std::string refined = folder.read("X.cif");
        EXPECT_NE(refined.find("_atom_site_fract_x"), std::string::npos);
        if (std::string(name) == "CLO" || std::string(name) == "PAR")
            continue;
        exchange::ImportResult back = exchange::import_cif_file(folder.path() + "/X.cif", {});
        ASSERT_EQ(back.error, "");
        const std::vector<std::string> deck = testing::lines_of_deck(folder.read("X.ZOR"));
        EXPECT_EQ(cards_of(back.cards, "GENER"), cards_of(deck, "GENER"));
        EXPECT_EQ(cards_of(back.cards, "ATOM").size(), cards_of(deck, "ATOM").size());
    }
    testing::TempFolder folder;
    EXPECT_EQ(testing::run_zor76("import '" + CIF_DIR + "database/ANO.cif' --output '" +
                                 folder.path() + "/ANO.ZOR'"),
              1);
    EXPECT_FALSE(std::ifstream(folder.path() + "/ANO.ZOR").good());
}

}  // namespace
}  // namespace zor
