#include "frontend/program_end.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/deck_runs.hpp"
#include "io/files.hpp"
#include "page/program_stop.hpp"
#include "temp_folder.hpp"

namespace zor::frontend {
namespace {

using testing::TempFolder;

// However the work ends, the listing is closed (its last line ended); a stop or a fault
// ends it with status 3, a failed file with status 1, and its message on the console and
// in the dialog's box.
TEST(RunProgram, EveryEndClosesTheFilesAndStopsEndWithStatus3)
{
    struct Case {
        const char* what;
        std::function<int()> after_writing;
        int status;
        std::string message;  // "" when nothing is shown
    };
    const Case CASES[] = {
        {"finished", [] { return EXIT_RUN_FINISHED; }, EXIT_RUN_FINISHED, ""},
        {"program stop",
         []() -> int { throw page::ProgramStop{" *** GENER STOP"}; },
         EXIT_STOPPED, " *** GENER STOP"},
        {"internal fault",
         []() -> int { throw std::out_of_range("index 201 of 200"); },
         EXIT_STOPPED, "zor76: stopped by an internal error: index 201 of 200"},
        {"file that failed",
         []() -> int { throw io::FileError{"cannot write x.NEW: No space left on device"}; },
         EXIT_OPEN_FAILED, "zor76: cannot write x.NEW: No space left on device"},
        {"out of memory", []() -> int { throw std::bad_alloc(); }, EXIT_STOPPED,
         "zor76: stopped: out of memory"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        auto run = std::make_unique<zor::Run>();
        run->console.capture();
        std::vector<std::string> shown;
        const int status = run_program(
            *run,
            [&] {
                run->units.open_replace(12, folder.path() + "/SAMPLE.OUT", true);
                run->units.for_writing(12)->write_record("1PAGE");
                return c.after_writing();
            },
            [&](const std::string& message) { shown.push_back(message); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(folder.read("SAMPLE.OUT"), "\fPAGE\r\n");
        const std::vector<std::string> expected =
            c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message};
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(run->console.captured(), expected);
    }
}

// A run from the command line ends with its status; a GENER card for a group that the
// symmetry file does not hold stops it, with the message in the listing and on the console.
TEST(RunProgram, DeckRunEndsWithItsStatus)
{
    struct Case {
        const char* what;
        bool group_on_file;
        int status;
    };
    const Case CASES[] = {
        {"group on the file", true, EXIT_RUN_FINISHED},
        {"group not on the file", false, EXIT_STOPPED},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.write("SAMPLE.ZOR",
                     "TITLE ONE T ATOM\n"
                     "CELL   CUB               8.965     8.965     8.965      90.0      90.0"
                     "      90.0\n"
                     "ATOM   T1        0.25     0.5     0.0  SI\n"
                     "GENER       229   10    0\n"
                     "END\n"
                     "FINISH\n");
        folder.write("groups.dat", "");
        Options options;
        options.deck = folder.path() + "/SAMPLE.ZOR";
        options.symmetry_file = c.group_on_file ? std::string(ZOR_DATA_DIR) + "/space_groups.dat"
                                                : folder.path() + "/groups.dat";
        options.date = " 1-JAN-27";
        auto run = std::make_unique<zor::Run>();
        run->console.capture();
        EXPECT_EQ(run_deck(*run, options), c.status);
        const std::string listing = folder.read("SAMPLE.OUT");
        if (c.group_on_file) {
            EXPECT_EQ(run->console.captured(),
                      (std::vector<std::string>{"ZOR Started", "ZOR Run Complete"}));
            // The text's first "*" is the record's carriage control.
            EXPECT_NE(listing.find("** ZOR 76 FINISHED ***\r\n"), std::string::npos) << listing;
            continue;
        }
        const std::string message =
            "*** ERROR: SPACE GROUP NR  229 IS NOT ON THE SYMMETRY FILE 10 (" +
            options.symmetry_file + ")";
        EXPECT_EQ(run->console.captured(), (std::vector<std::string>{"ZOR Started", message}));
        EXPECT_NE(listing.find(message.substr(1) + "\r\n"), std::string::npos) << listing;
    }
}

}  // namespace
}  // namespace zor::frontend
