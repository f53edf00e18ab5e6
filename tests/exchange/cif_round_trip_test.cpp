// A refined model through its CIF and back: the imported deck holds the refined cell and
// coordinates to the digits the listing prints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/job_driver.hpp"
#include "exchange/cif_export.hpp"
#include "exchange/cif_import.hpp"
#include "io/layout.hpp"
#include "exchange/deck_text.hpp"
#include "temp_folder.hpp"
#include "test_run.hpp"

namespace zor {
namespace {

using testing::cards_of;
using testing::field;
using testing::lines_of_deck;
using testing::slurp;

// Checks that a refined model survives export to CIF and import back into a deck. The first test
// works inside the process: it refines example decks, keeps the final cell and coordinates rounded
// as the cards print them, and compares these with the cards made from the exported CIF text. The
// second test drives the program through import, refinement, a second import and a second
// refinement, and compares the two imported decks.
int run_program(const std::string& arguments) { return testing::run_zor76(arguments); }

// The value as a card prints it (F10.4 for the cell, F8.5 for coordinates), read back.
float printed(const char* layout, float v)
{
    // Going through the text rounds as a card does, so later comparisons can be exact: 0.123456 in
    // F8.5 becomes 0.12346.
    return std::stof(io::format_records(io::Layout{layout}, v).front());
}

TEST(CifRoundTrip, ImportedCifOfARefinedDeckHoldsTheRefinedModel)
{
    for (const char* name : {"SOD", "FAU", "PTY"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> deck =
            lines_of_deck(slurp(std::string(ZOR_SOURCE_DIR) + "/examples/" + name + ".ZOR"));
        testing::TestRun run(deck);
        exchange::CifExport cif(name);
        std::vector<float> cell;
        std::vector<model::Vec3> atoms;
        // Runs inside job_driver and refers to the locals above. Clearing the vectors first means
        // they hold one model even if the hook is called again.
        run->final_model = [&](const zor::Run& r) {
            cif.add_final_model(r);
            const model::JobModel& m = r.model;
            cell.clear();
            // The three angles are divided by deg_to_rad because the model holds them in radians
            // and the card in degrees.
            for (int p = 0; p < 6; ++p)
                cell.push_back(printed("(F10.4)", p < 3 ? m.cell[p] : m.cell[p] / m.deg_to_rad));
            atoms.clear();
            // Model atoms count from 1, the collected vector from 0.
            for (int n = 1; n <= m.atom_count; ++n)
                atoms.push_back({printed("(F8.5)", m.atom_xyz[n][0]),
                                 printed("(F8.5)", m.atom_xyz[n][1]),
                                 printed("(F8.5)", m.atom_xyz[n][2])});
        };
        driver::job_driver(*run);
        ASSERT_EQ(cif.model_count(), 1);

        exchange::ImportResult back = exchange::import_cif_text(cif.text(), "refined.cif", {});
        // Stops here on a failed import, since the next line takes the first CELL card without
        // looking whether there is one.
        ASSERT_EQ(back.error, "");
        const std::string cell_card = cards_of(back.cards, "CELL")[0];
        EXPECT_EQ(cell_card.substr(0, 11), cards_of(deck, "CELL")[0].substr(0, 11));
        // Set once a printed value differs from the given deck's; otherwise an import of the
        // unrefined cell would pass too.
        bool refined = false;
        for (int p = 0; p < 6; ++p) {
            // Six fields of ten columns, from 21-30 for p = 0 to 71-80 for p = 5.
            EXPECT_EQ(field(cell_card, 21 + 10 * p, 10), cell[static_cast<std::size_t>(p)]);
            refined = refined || field(cards_of(deck, "CELL")[0], 21 + 10 * p, 10) != cell[p];
        }
        EXPECT_TRUE(refined) << "the example's cell should change in the refinement";
        const std::vector<std::string> imported = cards_of(back.cards, "ATOM");
        const std::vector<std::string> given = cards_of(deck, "ATOM");
        ASSERT_EQ(imported.size(), atoms.size());
        for (std::size_t i = 0; i < imported.size(); ++i) {
            SCOPED_TRACE(given[i]);
            // Label, type and special-position code as the deck gives them.
            EXPECT_EQ(imported[i].substr(0, 13), given[i].substr(0, 13));
            // Columns 38 to 73, directly after the three coordinate fields in columns 14 to 37.
            EXPECT_EQ(imported[i].substr(37, 36), given[i].substr(37, 36));
            // The import takes a coordinate into the cell: the same position up to whole cells.
            for (int c = 0; c < 3; ++c) {
                // A coordinate of -0.12345 imported as 0.87655 gives d = 1, and d less its nearest
                // whole number is 0. The tolerance is below one step of the fifth decimal, so it
                // forgives float rounding but no wrong digit.
                float d = field(imported[i], 14 + 8 * c, 8) - atoms[i][static_cast<std::size_t>(c)];
                EXPECT_LT(std::fabs(d - std::round(d)), 2e-6f) << "coordinate " << c;
            }
        }
    }
}

// The README's two commands, and the refined model's CIF imported and refined once more.
TEST(CifRoundTrip, CifInRefinedFrameworkAndItsCifOut)
{
    testing::TempFolder folder;
    folder.write("FAU.cif", slurp(std::string(ZOR_SOURCE_DIR) + "/tests/data/cif/FAU.cif"));
    // Opens a shell quote that each command below closes after the file name.
    const std::string at = "'" + folder.path() + "/";
    ASSERT_EQ(run_program("import " + at + "FAU.cif'"), 0);
    ASSERT_EQ(run_program("--cif " + at + "FAU_refined.ZOR'"), 0);
    const std::string refined = folder.read("FAU_refined.cif");
    EXPECT_NE(refined.find("data_FAU_refined_1"), std::string::npos);
    EXPECT_EQ(folder.read("FAU.cif"), slurp(std::string(ZOR_SOURCE_DIR) + "/tests/data/cif/FAU.cif"));

    // The output is named so that the second deck does not replace the first, which is compared
    // with it below.
    ASSERT_EQ(run_program("import " + at + "FAU_refined.cif' --output " + at + "AGAIN.ZOR'"), 0);
    ASSERT_EQ(run_program("--cif " + at + "AGAIN.ZOR'"), 0);
    const std::vector<std::string> first = lines_of_deck(folder.read("FAU_refined.ZOR"));
    const std::vector<std::string> again = lines_of_deck(folder.read("AGAIN.ZOR"));
    EXPECT_EQ(cards_of(again, "GENER"), cards_of(first, "GENER"));
    EXPECT_EQ(cards_of(again, "BONDIS"), cards_of(first, "BONDIS"));
    // The second deck starts from the refined cell, so equal CELL cards would mean that the
    // refinement was lost on the way.
    EXPECT_NE(cards_of(again, "CELL"), cards_of(first, "CELL"));
    EXPECT_NE(folder.read("AGAIN.cif").find("data_AGAIN_1"), std::string::npos);
}

}  // namespace
}  // namespace zor
