// The framework decks of examples/, run through the program as a user runs them.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_run.hpp"

namespace zor {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ExampleDecks, FrameworksListTheirDistancesAndVariables)
{
    struct Case {
        const char* deck;
        int distances;
        int variables;
    };
    const Case CASES[] = {
        // One T-O bond, two kinds of O-O edge and one T-T distance; x of O1 and a.
        {"SOD", 4, 2},
        // Three T-O bonds, four kinds of O-O edge and three T-T distances; y of O1, x and z
        // of O2, y of O3, y and z of T1, and a.
        {"LTA", 10, 7},
        // In P-1 all 20 T-O bonds and 30 O-O edges differ; nine T-T distances across the
        // general O atoms and two across O10 and O11; 14 general atoms and six cell
        // parameters.
        {"PTY", 61, 48},
        // Four T-O bonds of T1, six O-O edges around it and four T-T distances; one free
        // coordinate of O1, two each of O2, O3 and O4, three of T1, and a.
        {"FAU", 14, 11},
        // Twelve T atoms and 26 O atoms, four of the O atoms on the mirror: 34 general atoms
        // and 4 on the mirror give 102 + 8 coordinates, and a, b and c.
        {"MFI", 146, 113},
    };
    const fs::path dir = fs::temp_directory_path() / ("zor_examples_" + std::to_string(::getpid()));
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.deck);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string name = std::string(c.deck) + ".ZOR";
        fs::copy_file(fs::path(ZOR_SOURCE_DIR) / "examples" / name, dir / name);
        const std::string command = std::string("'") + ZOR_BINARY + "' --date '" +
                                    testing::TEST_DATE + "' '" + (dir / name).string() +
                                    "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);

        const std::vector<std::string> lines =
            testing::lines_of(slurp(dir / (std::string(c.deck) + ".OUT")));
        std::size_t heading = 0;
        while (heading < lines.size() && lines[heading].rfind("INDEPEND.ATOMS", 0) != 0)
            ++heading;
        ASSERT_LT(heading + 2, lines.size());
        // Distances at columns 38-41, variables at 53-56 (the file drops column 1).
        const std::string& counts = lines[heading + 2];
        ASSERT_GE(counts.size(), 55u);
        EXPECT_EQ(std::stoi(counts.substr(36, 4)), c.distances);
        EXPECT_EQ(std::stoi(counts.substr(51, 4)), c.variables);

        bool drawn = false;
        bool failed = false;
        for (const std::string& line : lines) {
            drawn = drawn || line == "CONNECTIVITY OF TETRAHEADRAL ATOMS";
            failed = failed || line.find("ERROR") != std::string::npos;
        }
        EXPECT_TRUE(drawn);
        EXPECT_FALSE(failed);
        EXPECT_EQ(lines[lines.size() - 3], "** ZOR 76 FINISHED ***");
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zor
