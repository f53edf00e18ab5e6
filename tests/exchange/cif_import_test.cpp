// Decks made from CIFs: card by card against the hand-written decks of the same frameworks,
// run through the program, and the CIFs that cannot become a deck.
#include "exchange/cif_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/deck_text.hpp"
#include "temp_folder.hpp"
#include "test_run.hpp"

namespace zor {
namespace {

using testing::cards_of;
using testing::field;
using testing::slurp;

// Makes decks from CIFs, through import_cif_file and import_cif_text or through the import
// command, and checks the cards, warnings and error text. Several tests go further: run_deck runs
// the program on a deck in a temporary folder and reads the distance and variable counts from the
// listing, so two decks can be compared by what the program makes of them. SOD_HEAD,
// sod_with_sites, many_sites and without_line build the small CIF texts of the tests on warnings,
// special positions and refusals. A refused CIF must give a message in error and leave cards
// empty.
std::vector<std::string> deck_lines(const std::string& path)
{
    return testing::lines_of_deck(slurp(path));
}

int run(const std::string& arguments) { return testing::run_zor76(arguments); }

const std::string CIF_DIR = std::string(ZOR_SOURCE_DIR) + "/tests/data/cif/";

// Distances and variables of the job, from the preliminary statistics of its listing.
struct Counts {
    // The starting values describe a run that failed. They stay when the program does not exit
    // with 0, so the later checks for no errors and more than 0 distances fail too.
    int distances = -1;
    int variables = -1;
    bool errors = true;
};

// Runs folder/deck.ZOR with the fixed test date and scans the resulting deck.OUT. If the
// statistics heading occurs more than once, the last one sets the counts.
Counts run_deck(const testing::TempFolder& folder, const std::string& deck)
{
    Counts counts;
    if (run("--date '" + std::string(testing::TEST_DATE) + "' '" + folder.path() + "/" + deck +
            ".ZOR'") != 0)
        return counts;
    const std::vector<std::string> lines = testing::lines_of(folder.read(deck + ".OUT"));
    // Cleared only after an exit status of 0; from here a single line containing ERROR sets it for
    // good.
    counts.errors = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        counts.errors = counts.errors || lines[i].find("ERROR") != std::string::npos;
        // The file drops column 1: distances at columns 38-41, variables at 53-56.
        if (lines[i].rfind("INDEPEND.ATOMS", 0) == 0 && i + 2 < lines.size() &&
            lines[i + 2].size() >= 55) {
            // Print column 38 is column 37 in the file and index 36 in the string; in the same way
            // column 53 becomes index 51. The last field ends at 51 + 4 = 55, hence the length
            // required above.
            counts.distances = std::stoi(lines[i + 2].substr(36, 4));
            counts.variables = std::stoi(lines[i + 2].substr(51, 4));
        }
    }
    return counts;
}

// Two decks that must refine the same problem: both run without errors, with the same
// number of distances and variables.
void expect_same_problem(const std::vector<std::string>& cards,
                         const std::vector<std::string>& reference_cards)
{
    testing::TempFolder folder;
    std::string deck, reference_deck;
    for (const std::string& card : cards)
        deck += card + "\n";
    for (const std::string& card : reference_cards)
        reference_deck += card + "\n";
    folder.write("DECK.ZOR", deck);
    folder.write("REFERENCE.ZOR", reference_deck);
    Counts counts = run_deck(folder, "DECK");
    Counts reference = run_deck(folder, "REFERENCE");
    EXPECT_FALSE(counts.errors);
    EXPECT_GT(counts.distances, 0);
    EXPECT_EQ(counts.distances, reference.distances);
    EXPECT_EQ(counts.variables, reference.variables);
}

TEST(CifImport, SymbolOnlyGivesTheDeckOfTheExamples)
{
    exchange::ImportResult r = exchange::import_cif_file(CIF_DIR + "SOD.cif", {});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.warnings.empty());
    const std::vector<std::string> expected = {
        "TITLE SOD Sodalite framework",
        "ZOR-76   0 0 020 0 0 1 0 0 0 0 0 0 0 0   0 0 0 0 1",
        "METHOD        1",
        "CELL   CUB              8.9650    8.9650    8.9650   90.0000   90.0000   90.0000",
        "ATOM   O1     0.14670 0.50000 0.85330  O   X,1/2,-X+1",
        "ATOM   T1     0.25000 0.50000 0.00000  SI  1/4,1/2,0",
        "BONDIS SI  O   SI       1.6100    0.0000    0.0000  145.0000 2.00 0.61 0.23",
        "GENER       229   10    0",
        "END",
        "FINISH",
    };
    ASSERT_EQ(r.cards.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::string card = expected[i];
        card.resize(80, ' ');
        EXPECT_EQ(r.cards[i], card);
    }
}

// Each CIF holds the framework of an example deck in another style of symmetry and setting;
// the deck made from it has the example's cards and runs to the example's counts.
TEST(CifImport, EveryStyleGivesTheHandWrittenDeck)
{
    struct Case {
        const char* cif;
        const char* example;
    };
    const Case CASES[] = {
        {"SOD.cif", "SOD"},  // Hermann-Mauguin symbol only
        {"LTA.cif", "LTA"},  // operators only
        {"FAU.cif", "FAU"},  // origin choice 1, moved to origin choice 2
        {"MFI.cif", "MFI"},  // Hall symbol of the permuted setting Pbnm of Pnma
        {"PTY.cif", "PTY"},  // triclinic, by its number
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.cif);
        testing::TempFolder folder;
        ASSERT_EQ(run("import '" + CIF_DIR + c.cif + "' --output '" + folder.path() +
                      "/IMPORTED.ZOR'"),
                  0);
        const std::vector<std::string> deck = deck_lines(folder.path() + "/IMPORTED.ZOR");
        const std::vector<std::string> hand =
            deck_lines(std::string(ZOR_SOURCE_DIR) + "/examples/" + c.example + ".ZOR");

        for (const char* keyword : {"GENER", "END", "FINISH"})
            EXPECT_EQ(cards_of(deck, keyword), cards_of(hand, keyword)) << keyword;
        // The examples' options, with 20 cycles of Marquardt steps in place of 10 of plain
        // Newton-Gauss steps.
        std::string zor76 = cards_of(hand, "ZOR-76")[0];
        ASSERT_EQ(zor76.substr(14, 2), "10");
        zor76.replace(14, 2, "20");
        EXPECT_EQ(cards_of(deck, "ZOR-76"), std::vector<std::string>{zor76});
        EXPECT_EQ(cards_of(deck, "METHOD")[0].substr(0, 16), "METHOD        1 ");
        // Cell and coordinates as reals (the examples punch fewer decimals); label, type,
        // crystal system and special-position code as text.
        const std::vector<std::string> cell = cards_of(deck, "CELL");
        const std::vector<std::string> hand_cell = cards_of(hand, "CELL");
        ASSERT_EQ(cell.size(), 1u);
        ASSERT_EQ(hand_cell.size(), 1u);
        EXPECT_EQ(cell[0].substr(0, 11), hand_cell[0].substr(0, 11));
        for (int p = 0; p < 6; ++p)
            EXPECT_NEAR(field(cell[0], 21 + 10 * p, 10), field(hand_cell[0], 21 + 10 * p, 10),
                        5e-4f);
        const std::vector<std::string> atoms = cards_of(deck, "ATOM");
        const std::vector<std::string> hand_atoms = cards_of(hand, "ATOM");
        ASSERT_EQ(atoms.size(), hand_atoms.size());
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            SCOPED_TRACE(hand_atoms[i]);
            EXPECT_EQ(atoms[i].substr(0, 13), hand_atoms[i].substr(0, 13));
            EXPECT_EQ(atoms[i].substr(37, 36), hand_atoms[i].substr(37, 36));
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(field(atoms[i], 14 + 8 * k, 8), field(hand_atoms[i], 14 + 8 * k, 8),
                            1.5e-5f);
        }
        // The examples' BONDIS card, with every real punched to four decimals.
        const std::vector<std::string> bondis = cards_of(deck, "BONDIS");
        ASSERT_EQ(bondis.size(), 1u);
        EXPECT_EQ(bondis[0].substr(0, 19), cards_of(hand, "BONDIS")[0].substr(0, 19));
        EXPECT_EQ(bondis[0].substr(19),
                  "     1.6100    0.0000    0.0000  145.0000 2.00 0.61 0.23     ");

        std::ofstream(folder.path() + "/HAND.ZOR", std::ios::binary)
            << slurp(std::string(ZOR_SOURCE_DIR) + "/examples/" + c.example + ".ZOR");
        Counts imported = run_deck(folder, "IMPORTED");
        Counts written = run_deck(folder, "HAND");
        EXPECT_FALSE(imported.errors);
        EXPECT_FALSE(written.errors);
        EXPECT_GT(written.distances, 0);
        EXPECT_EQ(imported.distances, written.distances);
        EXPECT_EQ(imported.variables, written.variables);
    }
}

// A structure in another setting is taken to the setting of the space-group file: its deck is
// that of the same structure given in that setting (up to which of the centring-related
// positions an atom takes) and runs to the same counts.
TEST(CifImport, OtherSettingsGiveTheDeckOfTheReferenceSetting)
{
    struct Case {
        const char* other;
        const char* reference;
        const char* cell;   // columns 1-11 of the CELL card
        const char* gener;  // columns 1-15 of the GENER card
        bool centred;       // atoms may take other centring-related positions
    };
    const Case CASES[] = {
        // Rhombohedral axes become hexagonal ones.
        {"SOD_rhombohedral_axes.cif", "SOD_hexagonal_axes.cif", "CELL   HEX ", "GENER       166",
         true},
        // Unique axis a and an n glide become unique axis b and a c glide.
        {"MFI_P21n11.cif", "MFI_P121c1.cif", "CELL   MON2", "GENER        14", false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.other);
        exchange::ImportResult r = exchange::import_cif_file(CIF_DIR + c.other, {});
        exchange::ImportResult h = exchange::import_cif_file(CIF_DIR + c.reference, {});
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(h.error, "");
        ASSERT_EQ(r.cards.size(), h.cards.size());
        for (std::size_t i = 1; i < r.cards.size(); ++i) {
            if (c.centred && r.cards[i].rfind("ATOM", 0) == 0) {
                EXPECT_EQ(r.cards[i].substr(0, 13), h.cards[i].substr(0, 13));
                EXPECT_EQ(r.cards[i].substr(37), h.cards[i].substr(37));
            } else {
                EXPECT_EQ(r.cards[i], h.cards[i]);
            }
        }
        EXPECT_EQ(cards_of(r.cards, "CELL")[0].substr(0, 11), c.cell);
        EXPECT_EQ(cards_of(r.cards, "GENER")[0].substr(0, 15), c.gener);

        expect_same_problem(r.cards, h.cards);
    }
    // O1 of the rhombohedral structure lies at z = 1/3 on a twofold axis, given to five
    // decimals: it is moved onto it.
    exchange::ImportResult r = exchange::import_cif_file(CIF_DIR + "SOD_rhombohedral_axes.cif", {});
    EXPECT_EQ(cards_of(r.cards, "ATOM")[0].substr(37, 36), "  O   X,X+2/3,1/3                   ");
}

// The space-group line comes last on purpose: a test can cut the text at _space and keep the block
// name and cell while giving its own symmetry.
const char* const SOD_HEAD = R"(data_SOD
_cell_length_a 8.965
_cell_length_b 8.965
_cell_length_c 8.965
_cell_angle_alpha 90
_cell_angle_beta 90
_cell_angle_gamma 90
_space_group_IT_number 229
)";

// A row of sites needs six values in the order of these headings, label, element, x, y, z and
// occupancy, and ends with a newline.
std::string sod_with_sites(const std::string& sites)
{
    return std::string(SOD_HEAD) +
           "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
           "_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_occupancy\n" +
           sites;
}

TEST(CifImport, PartlyOccupiedSiteIsImportedWithAWarning)
{
    exchange::ImportResult full =
        exchange::import_cif_text(sod_with_sites("O1 O 0.1467 0.5 0.8533 1\nT1 Si 0.25 0.5 0 1\n"),
                                  "full.cif", {});
    exchange::ImportResult partial = exchange::import_cif_text(
        sod_with_sites("O1 O 0.1467 0.5 0.8533 1\nT1 Si 0.25 0.5 0 0.75\n"), "partial.cif", {});
    ASSERT_EQ(partial.error, "");
    // Occupancy has no place in the deck: a site occupied to 0.75 gives the same cards as a full
    // one, and only the warning tells them apart.
    EXPECT_EQ(partial.cards, full.cards);
    EXPECT_TRUE(full.warnings.empty());
    ASSERT_EQ(partial.warnings.size(), 1u);
    EXPECT_NE(partial.warnings[0].find("T1 is partly occupied (0.75)"), std::string::npos);
}

// A group number of any length is only text in the warning: it is never converted.
TEST(CifImport, DisorderGroupOfAnyLengthIsWarnedAboutAsWritten)
{
    const std::string cif = std::string(SOD_HEAD) +
                            "loop_\n_atom_site_label\n_atom_site_type_symbol\n"
                            "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                            "_atom_site_disorder_group\n"
                            "O1 O 0.1467 0.5 0.8533 99999999999999\nT1 Si 0.25 0.5 0 .\n";
    exchange::ImportResult r = exchange::import_cif_text(cif, "disorder.cif", {});
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("O1 is disordered (group 99999999999999)"), std::string::npos)
        << r.warnings[0];
}

TEST(CifImport, SiteNearASpecialPositionIsMovedOntoIt)
{
    struct Case {
        const char* sites;
        const char* o1;  // columns 1-53 of O1's ATOM card
        const char* t1;  // columns 1-52 of T1's
    };
    const Case CASES[] = {
        // O1 0.02 A off the mirror and twofold axis it lies on, T1 0.01 A off its position;
        // x and z = 1 - x of O1 are averaged over the position's symmetry.
        {"O1 O 0.1468 0.5019 0.8534 1\nT1 Si 0.2499 0.5 0.0011 1\n",
         "ATOM   O1     0.14670 0.50000 0.85330  O   X,1/2,-X+1",
         "ATOM   T1     0.25000 0.50000 0.00000  SI  1/4,1/2,0"},
        // O1 0.063 A off in a general direction: its images across the position lie farther
        // than 0.1 A from it.
        {"O1 O 0.1507 0.5050 0.8563 1\nT1 Si 0.25 0.5 0 1\n",
         "ATOM   O1     0.14720 0.50000 0.85280  O   X,1/2,-X+1",
         "ATOM   T1     0.25000 0.50000 0.00000  SI  1/4,1/2,0"},
        // T1 just below z = 0: the card holds 0, not -0.
        {"O1 O 0.1467 0.5 0.8533 1\nT1 Si 0.2501 0.5 -0.003 1\n",
         "ATOM   O1     0.14670 0.50000 0.85330  O   X,1/2,-X+1",
         "ATOM   T1     0.25000 0.50000 0.00000  SI  1/4,1/2,0"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.sites);
        exchange::ImportResult near = exchange::import_cif_text(sod_with_sites(c.sites), "near.cif", {});
        ASSERT_EQ(near.error, "");
        const std::vector<std::string> atoms = cards_of(near.cards, "ATOM");
        ASSERT_EQ(atoms.size(), 2u);
        EXPECT_EQ(atoms[0].substr(0, 53), c.o1);
        EXPECT_EQ(atoms[1].substr(0, 52), c.t1);
    }
}

// A position whose code needs a fraction of a free coordinate for one image of a site needs
// none for another: the deck takes that image, as a user would by hand.
TEST(CifImport, SpecialPositionIsWrittenForAnImageThatHasACode)
{
    for (const char* name : {"STW", "CZP"}) {
        SCOPED_TRACE(name);
        exchange::ImportResult r =
            exchange::import_cif_file(CIF_DIR + "database/" + name + ".cif", {});
        ASSERT_EQ(r.error, "");
        for (const std::string& atom : cards_of(r.cards, "ATOM"))
            EXPECT_EQ(atom.find("-0.00000"), std::string::npos) << atom;
        testing::TempFolder folder;
        std::string deck;
        for (const std::string& card : r.cards)
            deck += card + "\n";
        folder.write("IMAGE.ZOR", deck);
        Counts counts = run_deck(folder, "IMAGE");
        EXPECT_FALSE(counts.errors);
        EXPECT_GT(counts.distances, 0);
    }
}

TEST(CifImport, BondOptionSetsTheLengthOfItsElement)
{
    exchange::ImportOptions options;
    // The element is given in lower case here and still has to match the SI of the card.
    options.bonds = {{"si", 1.6f}};
    exchange::ImportResult r = exchange::import_cif_file(CIF_DIR + "SOD.cif", options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(cards_of(r.cards, "BONDIS")[0].substr(0, 30), "BONDIS SI  O   SI       1.6000");
    EXPECT_EQ(exchange::framework_bond_length("Al"), 1.74f);
    // An element without a known T-O length gives 0 instead of an error, so a caller has to test
    // for it.
    EXPECT_EQ(exchange::framework_bond_length("Na"), 0.0f);
}

// Two kinds of T atom: a BONDIS card for every T-O-T' combination, each with the T-O length
// of its own T element.
TEST(CifImport, OrderedFrameworkGetsABondisCardPerCombination)
{
    const std::string cif = R"(data_ordered
_cell_length_a 8.965
_cell_length_b 8.965
_cell_length_c 8.965
_cell_angle_alpha 90
_cell_angle_beta 90
_cell_angle_gamma 90
_symmetry_space_group_name_H-M 'P -4 3 n'
loop_
_atom_site_label
_atom_site_type_symbol
_atom_site_fract_x
_atom_site_fract_y
_atom_site_fract_z
SI1 Si 0.75 0.5 0.0
AL1 Al 0.25 0.0 0.5
O1 O 0.8533 0.5 0.1467
)";
    exchange::ImportResult r = exchange::import_cif_text(cif, "ordered.cif", {});
    ASSERT_EQ(r.error, "");
    const std::vector<std::string> bondis = cards_of(r.cards, "BONDIS");
    // Two cards and no SI-O-SI or AL-O-AL, since the oxygen lies between one atom of each kind.
    // The first element sets the length: 1.61 for SI, 1.74 for AL.
    ASSERT_EQ(bondis.size(), 2u);
    EXPECT_EQ(bondis[0].substr(0, 30), "BONDIS SI  O   AL       1.6100");
    EXPECT_EQ(bondis[1].substr(0, 30), "BONDIS AL  O   SI       1.7400");

    testing::TempFolder folder;
    std::string deck;
    for (const std::string& c : r.cards)
        deck += c + "\n";
    folder.write("ORDERED.ZOR", deck);
    Counts counts = run_deck(folder, "ORDERED");
    // The run shows that the program's own reader takes a deck with two BONDIS cards and finds
    // distances from them.
    EXPECT_FALSE(counts.errors);
    EXPECT_GT(counts.distances, 0);
}

// Gives one oxygen and count sites of the element, so the total is count + 1: 200 makes 201 sites,
// one more than the atom limit.
std::string many_sites(int count, const char* element)
{
    std::string sites = "O1 O 0.1467 0.5 0.8533 1\n";
    // Adding 100 keeps three digits after the point, so x runs 0.101, 0.102 and on without
    // repeating for the counts used here.
    for (int i = 1; i <= count; ++i)
        sites += std::string(element) + std::to_string(i) + " " + element + " 0." +
                 std::to_string(100 + i) + " 0.3 0.7 1\n";
    return sites;
}

// Sodalite with what a sample of the mineral holds besides the framework: sodium and
// chloride in the cages, a water oxygen, a hydrogen.
TEST(CifImport, SitesOutsideTheFrameworkAreLeftOutWithAWarning)
{
    const std::string framework = "O1 O 0.1467 0.5 0.8533 1\nT1 Si 0.25 0.5 0 1\n";
    const std::string extra = "NA1 Na 0.18 0.18 0.18 1\nCL1 Cl 0 0 0 1\nOW1 O 0.5 0 0 1\n"
                              "H1 H 0.55 0.05 0 1\n";
    exchange::ImportResult plain = exchange::import_cif_text(sod_with_sites(framework), "a.cif", {});
    exchange::ImportResult r =
        exchange::import_cif_text(sod_with_sites(extra + framework), "b.cif", {});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.cards, plain.cards);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "left out the sites that are not part of the framework: NA1 (NA), "
                             "CL1 (CL), OW1 (O), H1 (H) (--keep-all keeps them)");

    exchange::ImportOptions keep;
    keep.keep_all = true;
    r = exchange::import_cif_text(sod_with_sites(framework + "NA1 Na 0.18 0.18 0.18 1\n"), "c.cif",
                                  keep);
    EXPECT_NE(r.error.find("site NA1 (NA) has 0 oxygen neighbours"), std::string::npos) << r.error;
    r = exchange::import_cif_text(sod_with_sites(framework + "OW1 O 0.5 0 0 1\n"), "d.cif", keep);
    EXPECT_NE(r.error.find("oxygen site OW1 is bonded to 0 T atoms"), std::string::npos) << r.error;
}

// Si/Al disorder as it is usually written: two partly occupied rows at one position.
TEST(CifImport, PartlyOccupiedRowsAtOnePositionAreOneSite)
{
    struct Case {
        const char* rows;
        const char* atom;     // columns 1-41 of the T site's ATOM card
        const char* warning;
    };
    const Case CASES[] = {
        {"AL1 Al 0.25 0.5 0 0.4\nSI1 Si 0.25 0.5 0 0.6\n", "ATOM   SI1    0.25000 0.50000 0.00000  SI",
         "sites AL1 (AL 0.4), SI1 (SI 0.6) share one position: imported as one SI site SI1"},
        {"AL1 Al 0.25 0.5 0 0.7\nSI1 Si 0.25 0.5 0 0.3\n", "ATOM   AL1    0.25000 0.50000 0.00000  AL",
         "sites AL1 (AL 0.7), SI1 (SI 0.3) share one position: imported as one AL site AL1"},
        // A tie goes to Si; the second row a little off the first.
        {"AL1 Al 0.25 0.5 0 0.5\nSI1 Si 0.2502 0.5 0.0003 0.5\n",
         "ATOM   SI1    0.25000 0.50000 0.00000  SI",
         "sites AL1 (AL 0.5), SI1 (SI 0.5) share one position: imported as one SI site SI1"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.rows);
        exchange::ImportResult r = exchange::import_cif_text(
            sod_with_sites(std::string("O1 O 0.1467 0.5 0.8533 1\n") + c.rows), "sial.cif", {});
        ASSERT_EQ(r.error, "");
        const std::vector<std::string> atoms = cards_of(r.cards, "ATOM");
        ASSERT_EQ(atoms.size(), 2u);
        EXPECT_EQ(atoms[1].substr(0, 41), c.atom);
        ASSERT_EQ(r.warnings.size(), 1u);
        EXPECT_EQ(r.warnings[0], c.warning);
    }
    // Two whole atoms at one position are an error of the file.
    exchange::ImportResult r = exchange::import_cif_text(
        sod_with_sites("O1 O 0.1467 0.5 0.8533 1\nAL1 Al 0.25 0.5 0 1\nSI1 Si 0.25 0.5 0 1\n"),
        "two.cif", {});
    EXPECT_NE(r.error.find("sites AL1 and SI1 are one atom by symmetry"), std::string::npos)
        << r.error;
}

TEST(CifImport, LongLabelsAreShortenedToUniqueOnes)
{
    exchange::ImportResult r = exchange::import_cif_text(
        sod_with_sites("OXYGEN_1 O 0.1467 0.5 0.8533 1\nSILICON_1 Si 0.25 0.5 0 1\n"),
        "long.cif", {});
    ASSERT_EQ(r.error, "");
    std::vector<std::string> atoms = cards_of(r.cards, "ATOM");
    EXPECT_EQ(atoms[0].substr(0, 13), "ATOM   OXYGEN");
    EXPECT_EQ(atoms[1].substr(0, 13), "ATOM   SILICO");
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "labels shortened to the 6 columns of an ATOM card: OXYGEN_1 -> "
                             "OXYGEN, SILICON_1 -> SILICO");
    // Labels whose first six characters are another's get a number in their last columns.
    r = exchange::import_cif_text(
        sod_with_sites("OXYGEN O 0.1467 0.5 0.8533 1\nSILICON_1 Si 0.25 0.5 0 0.5\n"
                       "SILICON_2 Al 0.25 0.5 0 0.5\nOXYGEN_2 O 0.5 0 0 1\n"),
        "long.cif", {});
    ASSERT_EQ(r.error, "");
    atoms = cards_of(r.cards, "ATOM");
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[0].substr(0, 13), "ATOM   OXYGEN");
    EXPECT_EQ(atoms[1].substr(0, 13), "ATOM   SILICO");
}

// A CIF of the cell and sites of a deck's CELL and ATOM cards, with the symmetry lines given.
std::string cif_of_deck(const std::vector<std::string>& cards, const std::string& symmetry)
{
    const std::string cell = cards_of(cards, "CELL")[0];
    std::string cif = "data_DECK\n";
    const char* const ITEMS[] = {"a", "b", "c", "alpha", "beta", "gamma"};
    for (int p = 0; p < 6; ++p)
        cif += std::string(p < 3 ? "_cell_length_" : "_cell_angle_") + ITEMS[p] + " " +
               cell.substr(static_cast<std::size_t>(20 + 10 * p), 10) + "\n";
    cif += symmetry + "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
                      "_atom_site_fract_y\n_atom_site_fract_z\n";
    for (const std::string& atom : cards_of(cards, "ATOM"))
        cif += atom.substr(7, 6) + " " + atom.substr(39, 3) + " " + atom.substr(13, 8) + " " +
               atom.substr(21, 8) + " " + atom.substr(29, 8) + "\n";
    return cif;
}

std::vector<std::string> from_cell_on(const std::vector<std::string>& cards)
{
    return cards.empty() ? cards : std::vector<std::string>(cards.begin() + 1, cards.end());
}

// The symbol and number as a structure database writes them, and the coordinate system
// code choosing between origins and between hexagonal and rhombohedral axes.
TEST(CifImport, SpaceGroupFromNumberAndCoordinateSystemCode)
{
    exchange::ImportResult sod = exchange::import_cif_file(CIF_DIR + "SOD.cif", {});
    ASSERT_EQ(sod.error, "");
    exchange::ImportResult r = exchange::import_cif_text(
        cif_of_deck(sod.cards, "_symmetry_space_group_name_H-M 'I m 3 m'\n"
                               "_symmetry_Int_Tables_number 229\n"),
        "imm.cif", {});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(from_cell_on(r.cards), from_cell_on(sod.cards));
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0],
              "the space-group symbol 'I m 3 m' is not known: the group is I m -3 m, number 229");

    // FAU's deck is in origin choice 2; the same sites with code 1 are another structure.
    exchange::ImportResult fau = exchange::import_cif_file(CIF_DIR + "FAU.cif", {});
    ASSERT_EQ(fau.error, "");
    for (const char* symbol : {"_symmetry_space_group_name_H-M 'F d -3 m'\n",
                               "_space_group_IT_number 227\n"}) {
        SCOPED_TRACE(symbol);
        const std::string sites = std::string(symbol) + "_space_group_IT_coordinate_system_code ";
        r = exchange::import_cif_text(cif_of_deck(fau.cards, sites + "'2'\n"), "fau.cif", {});
        ASSERT_EQ(r.error, "") << cif_of_deck(fau.cards, sites + "'2'\n");
        EXPECT_EQ(from_cell_on(r.cards), from_cell_on(fau.cards));
        r = exchange::import_cif_text(cif_of_deck(fau.cards, sites + "'1'\n"), "fau.cif", {});
        EXPECT_NE(from_cell_on(r.cards), from_cell_on(fau.cards));
    }

    // Rhombohedral axes by the code alone: the cell's angles do not choose the axes.
    exchange::ImportResult rr = exchange::import_cif_file(CIF_DIR + "SOD_rhombohedral_axes.cif", {});
    ASSERT_EQ(rr.error, "");
    std::string text = slurp(CIF_DIR + "SOD_rhombohedral_axes.cif");
    text.replace(text.find("_symmetry_space_group_name_H-M 'R -3 m'"),
                 std::string("_symmetry_space_group_name_H-M 'R -3 m'").size(),
                 "_space_group_IT_number 166\n_space_group_IT_coordinate_system_code r");
    r = exchange::import_cif_text(text, "rr.cif", {});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(from_cell_on(r.cards), from_cell_on(rr.cards));
}

// A monoclinic or triclinic cell comes out as a crystallographer writes it: cell and
// coordinates transformed together, so the deck refines to the counts of the usual cell.
TEST(CifImport, MonoclinicAndTriclinicCellsAreReduced)
{
    struct Case {
        const char* cif;
        const char* usual;
    };
    const Case CASES[] = {
        {"UTL_I121m1.cif", "database/UTL.cif"},  // I 1 2/m 1, beta 79.9, to C 1 2/m 1, 104.91
        {"PTY_skewed.cif", "PTY.cif"},           // a + b, b, c to the three shortest axes
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.cif);
        exchange::ImportResult r = exchange::import_cif_file(CIF_DIR + c.cif, {});
        exchange::ImportResult usual = exchange::import_cif_file(CIF_DIR + c.usual, {});
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(usual.error, "");
        const std::string cell = cards_of(r.cards, "CELL")[0];
        const std::string usual_cell = cards_of(usual.cards, "CELL")[0];
        std::vector<float> edges, usual_edges, angles;
        for (int p = 0; p < 3; ++p) {
            edges.push_back(field(cell, 21 + 10 * p, 10));
            usual_edges.push_back(field(usual_cell, 21 + 10 * p, 10));
            angles.push_back(field(cell, 51 + 10 * p, 10));
        }
        std::sort(edges.begin(), edges.end());
        std::sort(usual_edges.begin(), usual_edges.end());
        for (int p = 0; p < 3; ++p)
            EXPECT_NEAR(edges[p], usual_edges[p], 2e-4f);
        if (cell.substr(7, 4) == "MON2")
            EXPECT_EQ(cell, usual_cell);
        else  // a Niggli cell: its angles all acute or all obtuse
            EXPECT_TRUE(std::all_of(angles.begin(), angles.end(), [](float a) { return a < 90; }) ||
                        std::all_of(angles.begin(), angles.end(), [](float a) { return a >= 90; }));

        expect_same_problem(r.cards, usual.cards);
    }
}

TEST(CifImport, WhatCannotBecomeADeckIsRefusedWithItsCause)
{
    auto with_group = [](const std::string& number) {
        return std::regex_replace(sod_with_sites("O1 O 0.1467 0.5 0.8533 1\nT1 Si 0.25 0.5 0 1\n"),
                                  std::regex("IT_number 229"), "IT_number " + number);
    };
    struct Case {
        const char* name;
        std::string cif;
        std::string message;
        bool keep_all = false;  // sites that would be left out count
    };
    const std::string ops_head = std::string(SOD_HEAD).substr(0, std::string(SOD_HEAD).find("_space"));
    const Case CASES[] = {
        {"not CIF", "this is not a CIF file\n", "is not a CIF file: line 1, column 1: "},
        // The database's file with a stray line "v" before the cell.
        {"stray line", slurp(CIF_DIR + "database/ANO.cif"),
         "is not a CIF file: line 5, column 1: parse error"},
        {"no block", "# only a comment\n", "there is no data block"},
        {"no sites", std::string(SOD_HEAD), "no data block has atom sites"},
        {"no oxygen", sod_with_sites("T1 Si 0.25 0.5 0 1\n"), "there is no oxygen site"},
        {"unknown T element",
         sod_with_sites("O1 O 0.1467 0.5 0.8533 1\nT1 Sn 0.25 0.5 0 1\n"),
         "no T-O bond length is known for SN (site T1): give one with --bond SN=LENGTH"},
        {"unknown symbol",
         ops_head + "_symmetry_space_group_name_H-M 'Q 9 9'\nloop_\n_atom_site_label\n"
                    "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nO1 0 0 0\n",
         "the space-group symbol 'Q 9 9' is not known"},
        {"no symmetry",
         ops_head + "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                    "_atom_site_fract_z\nO1 0 0 0\n",
         "the space group cannot be identified"},
        {"operators of no group",
         ops_head + "loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n-x,y,z+1/3\nloop_\n"
                    "_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                    "_atom_site_fract_z\nO1 0 0 0\n",
         "the symmetry operators of the file are no space group in a known setting"},
        {"cell without the group's symmetry",
         "data_x\n_cell_length_a 8\n_cell_length_b 9\n_cell_length_c 8\n_cell_angle_alpha 90\n"
         "_cell_angle_beta 90\n_cell_angle_gamma 90\n_space_group_IT_number 229\nloop_\n"
         "_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nO1 0 0 0\n",
         "the cell does not have the symmetry of space group I m -3 m"},
        {"no cell",
         "data_x\n_space_group_IT_number 229\nloop_\n_atom_site_label\n_atom_site_fract_x\n"
         "_atom_site_fract_y\n_atom_site_fract_z\nO1 0 0 0\n",
         "gives no cell"},
        {"no z", ops_head + "_space_group_IT_number 229\nloop_\n_atom_site_label\n"
                           "_atom_site_fract_x\n_atom_site_fract_y\nO1 0 0\n",
         "the atom sites of the data block need a label and x, y and z"},
        {"unknown element", sod_with_sites("O1 O 0.1467 0.5 0.8533 1\nT1 Qq 0.25 0.5 0 1\n"),
         "the element of site T1 (Qq) is not known"},
        {"same atom twice",
         sod_with_sites("O1 O 0.1467 0.5 0.8533 1\nO2 O 0.8533 0.5 0.1467 1\nT1 Si 0.25 0.5 0 1\n"),
         "sites O1 and O2 are one atom by symmetry"},
        {"too many atoms", sod_with_sites(many_sites(200, "Si")),
         "201 sites: the program takes at most 200 atoms", true},
        {"too many T sites", sod_with_sites(many_sites(41, "Si")),
         "41 T sites: the program takes at most 40"},
        {"group number with decimals", with_group("229.9"),
         "the space-group number '229.9' is not one of 1 to 230"},
        {"group number with words", with_group("'229 abc'"),
         "the space-group number '229 abc' is not one of 1 to 230"},
        {"coordinate far away",
         sod_with_sites("O1 O 0.1467 0.5 0.8533 1\nT1 Si 1e15 0.5 0 1\n"),
         "site T1 lies more than 1000 cells away from the origin"},
        {"cell too long",
         std::regex_replace(sod_with_sites("O1 O 0.1467 0.5 0.8533 1\n"),
                            std::regex("_cell_length_a 8.965"), "_cell_length_a 1e300"),
         "the cell edge 1e+300 is longer than 99999 A"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        exchange::ImportOptions options;
        options.keep_all = c.keep_all;
        exchange::ImportResult r = exchange::import_cif_text(c.cif, "test.cif", options);
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
        EXPECT_TRUE(r.cards.empty());
    }
}

// Limits that only the symmetry generation meets are found by the program's own reader.
TEST(CifImport, DeckThatTheProgramRefusesIsNotWritten)
{
    exchange::ImportOptions options;
    options.symmetry_file = std::string(ZOR_DATA_DIR) + "/space_groups.dat";
    exchange::ImportResult r = exchange::import_cif_file(CIF_DIR + "SOD_P1_three_cells.cif", options);
    EXPECT_EQ(r.error,
              "the program does not take the deck: *** DIMENSION CHECK : NUMBER LIMITED TO *  400");
    EXPECT_TRUE(r.cards.empty());
    EXPECT_EQ(exchange::import_cif_file(CIF_DIR + "SOD_P1_three_cells.cif", {}).error, "");
    // T1 with two of its oxygens: 3 distances for 5 variables, which the run refuses at the
    // end of its specifications listing.
    std::string lta = slurp(CIF_DIR + "LTA.cif");
    for (const char* row : {"\nO1 ", "\nO3 "}) {
        const std::size_t at = lta.find(row);
        ASSERT_NE(at, std::string::npos);
        lta.erase(at + 1, lta.find('\n', at + 1) - at);
    }
    r = exchange::import_cif_text(lta, "lta.cif", options);
    EXPECT_EQ(r.error, "the program does not take the deck: ** ERROR: THERE ARE MORE VARIABLES "
                       "THAN EQUATION/");
    EXPECT_TRUE(r.cards.empty());
    EXPECT_EQ(exchange::import_cif_file(CIF_DIR + "SOD.cif", options).error, "");
}

TEST(CifImport, SeveralBlocksNeedTheBlockOption)
{
    const std::string sod = slurp(CIF_DIR + "SOD.cif");
    std::string two = sod + "\n" + sod;
    two.replace(two.rfind("data_SOD"), 8, "data_SOD2");
    exchange::ImportResult r = exchange::import_cif_text(two, "two.cif", {});
    EXPECT_NE(r.error.find("several data blocks have atom sites (SOD, SOD2): choose one with "
                           "--block"),
              std::string::npos);
    exchange::ImportOptions options;
    options.block = "sod2";  // block names are case-insensitive
    r = exchange::import_cif_text(two, "two.cif", options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.cards[0].substr(0, 11), "TITLE SOD2 ");
    options.block = "LTA";
    EXPECT_EQ(exchange::import_cif_text(two, "two.cif", options).error, "there is no data block LTA");
}

TEST(CifImportCommand, WritesTheDeckBesideTheCifOrNothing)
{
    testing::TempFolder folder;
    folder.write("sod.cif", slurp(CIF_DIR + "SOD.cif"));
    ASSERT_EQ(run("import '" + folder.path() + "/sod.cif'"), 0);
    const std::string deck = folder.read("sod_refined.ZOR");
    EXPECT_EQ(deck.substr(0, 82), std::string("TITLE SOD Sodalite framework") +
                                      std::string(52, ' ') + "\r\n");

    folder.write("broken.cif", sod_with_sites("T1 Si 0.25 0.5 0 1\n"));
    EXPECT_EQ(run("import '" + folder.path() + "/broken.cif'"), 1);
    EXPECT_FALSE(std::ifstream(folder.path() + "/broken_refined.ZOR").good());
    EXPECT_EQ(run("import '" + folder.path() + "/missing.cif'"), 1);
    EXPECT_EQ(run("import '" + folder.path() + "/sod.cif' --output '" + folder.path() +
                  "/sod.cif'"),
              1);
    EXPECT_EQ(folder.read("sod.cif"), slurp(CIF_DIR + "SOD.cif"));

    EXPECT_EQ(run("import"), 2);
    EXPECT_EQ(run("import '" + folder.path() + "/sod.cif' --bond Si"), 2);
    EXPECT_EQ(run("import '" + folder.path() + "/sod.cif' --bond Si=3.0"), 2);
    EXPECT_EQ(run("import '" + folder.path() + "/sod.cif' --frobnicate"), 2);

    // The import's own usage, on standard output.
    ASSERT_EQ(run("import --help > '" + folder.path() + "/help.txt'"), 0);
    EXPECT_EQ(folder.read("help.txt").rfind("usage: zor76 import FILE.cif [--output DECK]", 0), 0u);
}

}  // namespace
}  // namespace zor
