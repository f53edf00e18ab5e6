// Whole runs: each deck NAME.ZOR here is run with a fixed date, and its listing, refined
// deck and structure file must equal NAME.OUT, NAME.NEW and NAME.CNT byte for byte.
// The program exits with 0, or with the status that NAME.exit holds. ZOR_UPDATE_GOLDEN=1
// writes the files instead, to be checked by eye before committing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_run.hpp"

namespace zor {
namespace {

namespace fs = std::filesystem;

const fs::path GOLDEN_DIR = fs::path(ZOR_SOURCE_DIR) / "tests/golden";

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> decks()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(GOLDEN_DIR))
        if (e.path().extension() == ".ZOR")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The first line where two texts differ, for a readable failure.
std::string first_difference(const std::string& expected, const std::string& actual)
{
    std::vector<std::string> e = testing::lines_of(expected);
    std::vector<std::string> a = testing::lines_of(actual);
    for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
        std::string el = i < e.size() ? e[i] : "<end>";
        std::string al = i < a.size() ? a[i] : "<end>";
        if (el != al)
            return "line " + std::to_string(i + 1) + "\n expected: [" + el + "]\n   actual: [" +
                   al + "]";
    }
    return "line ends differ";
}

int expected_status(const std::string& name)
{
    std::ifstream in(GOLDEN_DIR / (name + ".exit"));
    int status = 0;
    in >> status;
    return status;
}

class GoldenRuns : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenRuns, OutputsMatchByteForByte)
{
    const bool update = std::getenv("ZOR_UPDATE_GOLDEN") != nullptr;
    const std::string name = GetParam();
    fs::path dir = fs::temp_directory_path() /
                   ("zor_golden_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(GOLDEN_DIR / (name + ".ZOR"), dir / (name + ".ZOR"));
    // Side files a deck reads (fort.N units, its own symmetry file) come along.
    for (const auto& e : fs::directory_iterator(GOLDEN_DIR)) {
        std::string f = e.path().filename().string();
        if (f.rfind(name + ".fort.", 0) == 0)
            fs::copy_file(e.path(), dir / f.substr(name.size() + 1));
    }
    std::string command = std::string("'") + ZOR_BINARY + "' --date '" + testing::TEST_DATE +
                          "' '" + (dir / (name + ".ZOR")).string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), expected_status(name));
    for (const char* ext : {".OUT", ".NEW", ".CNT"}) {
        SCOPED_TRACE(ext);
        std::string actual = slurp(dir / (name + ext));
        fs::path golden = GOLDEN_DIR / (name + ext);
        if (update) {
            std::ofstream(golden, std::ios::binary) << actual;
            continue;
        }
        EXPECT_TRUE(fs::exists(golden)) << golden;
        std::string expected = slurp(golden);
        EXPECT_TRUE(expected == actual) << first_difference(expected, actual);
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Decks, GoldenRuns, ::testing::ValuesIn(decks()),
                         [](const ::testing::TestParamInfo<std::string>& deck) {
                             return deck.param;
                         });

TEST(GoldenRunsFolder, HoldsDecks)
{
    EXPECT_FALSE(decks().empty());
}

}  // namespace
}  // namespace zor
