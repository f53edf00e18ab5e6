// The framework decks of examples/, run through the program as a user runs them.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <algorithm>
#include <array>
#include <map>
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

// The listing of a framework deck run as a user runs it, from a fresh folder.
std::vector<std::string> listing_of(const char* deck)
{
    const fs::path dir = fs::temp_directory_path() / ("zor_examples_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string name = std::string(deck) + ".ZOR";
    fs::copy_file(fs::path(ZOR_SOURCE_DIR) / "examples" / name, dir / name);
    const std::string command = std::string("'") + ZOR_BINARY + "' --date '" + testing::TEST_DATE +
                                "' '" + (dir / name).string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> lines = testing::lines_of(slurp(dir / (std::string(deck) + ".OUT")));
    fs::remove_all(dir);
    return lines;
}

std::string trimmed(std::string s)
{
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A field of a listing line by its record columns (the file drops column 1).
std::string columns(const std::string& line, int first, int last)
{
    first = std::max(first, 2);
    const auto from = static_cast<std::size_t>(first - 2);
    if (line.size() <= from)
        return "";
    return line.substr(from, static_cast<std::size_t>(last - first + 1));
}

double number(const std::string& line, int first, int last)
{
    return std::stod(columns(line, first, last));
}

TEST(ExampleDecks, RefinedFrameworksReadRightToACrystallographer)
{
    for (const char* deck : {"SOD", "LTA", "PTY"}) {
        SCOPED_TRACE(deck);
        const std::vector<std::string> lines = listing_of(deck);

        // The final model as the final parameters list it: the cell, then every atom.
        std::size_t final_at = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == "FINAL PARAMETERS")
                final_at = i;
        ASSERT_LT(final_at + 8, lines.size());
        const std::string& cell_row = lines[final_at + 8];
        const double a = number(cell_row, 1, 10), b = number(cell_row, 13, 22),
                     c = number(cell_row, 25, 34);
        const double to_rad = 3.14159265358979 / 180.0;
        const double alpha = number(cell_row, 37, 46) * to_rad,
                     beta = number(cell_row, 49, 58) * to_rad,
                     gamma = number(cell_row, 61, 70) * to_rad;
        const double g[3][3] = {{a * a, a * b * std::cos(gamma), a * c * std::cos(beta)},
                                {a * b * std::cos(gamma), b * b, b * c * std::cos(alpha)},
                                {a * c * std::cos(beta), b * c * std::cos(alpha), c * c}};
        std::map<std::string, std::array<double, 3>> xyz;
        for (std::size_t i = final_at + 9; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            if (l.size() < 35 || l.find(".") != 8 || l.rfind("ZOR-76", 2) == 2)
                continue;
            xyz[trimmed(columns(l, 2, 7))] = {number(l, 8, 15), number(l, 18, 25), number(l, 28, 35)};
        }
        auto dot = [&](const std::array<double, 3>& u, const std::array<double, 3>& v) {
            double s = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    s += u[i] * g[i][j] * v[j];
            return s;
        };
        auto from = [&](const std::string& p, const std::string& q) {
            std::array<double, 3> d{};
            for (int i = 0; i < 3; ++i)
                d[i] = xyz.at(q)[i] - xyz.at(p)[i];
            return d;
        };

        // The last tetrahedral parameters are those of the final model.
        std::size_t block = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("   TETRAHEDRAL PARAMETERS BEFORE CYCLE", 0) == 0)
                block = i;
        ASSERT_LT(block, lines.size());
        int bridges = 0;
        std::string centre;
        for (std::size_t i = block; i < final_at; ++i) {
            const std::string& l = lines[i];
            if (l.rfind("   CENTRAL ATOM: ", 0) == 0)
                centre = trimmed(columns(l, 19, 26));
            // Anion lines start at column 7; those with a T' of their own run to column 46.
            if (l.size() < 45 || l.rfind("     ", 0) != 0 || l[5] == ' ' ||
                l.find("ANION") != std::string::npos)
                continue;
            // An anion line with its own T': the printed angle against the coordinates.
            const std::string o = trimmed(columns(l, 7, 14));
            const std::string t2 = trimmed(columns(l, 29, 36));
            SCOPED_TRACE(centre + "-" + o + "-" + t2);
            const std::array<double, 3> u = from(o, centre);
            const std::array<double, 3> v = from(o, t2);
            // Compared by their cosines: a single-precision angle of 180 degrees comes out a
            // few hundredths short, where acos is steep.
            const double cosine = dot(u, v) / std::sqrt(dot(u, u) * dot(v, v));
            EXPECT_NEAR(std::cos(number(l, 37, 46) * to_rad), cosine, 1e-4);
            EXPECT_NEAR(number(l, 15, 24), std::sqrt(dot(u, u)), 0.0005);
            ++bridges;
        }
        EXPECT_GT(bridges, 0);

        // The final distance table: T-O near 1.61, O-O near 2.63 and T-T near 3.07 A with
        // the weights of the BONDIS card.
        std::size_t table = lines.size();
        for (std::size_t i = 0; i < block; ++i)
            if (lines[i].rfind("INTERATOMIC DISTANCES BEFORE CYCLE", 0) == 0)
                table = i;
        ASSERT_LT(table + 3, lines.size());
        int rows = 0;
        for (std::size_t i = table + 4; i < lines.size() && !lines[i].empty(); ++i) {
            const std::string& l = lines[i];
            if (l.rfind("  ZOR-76", 0) == 0)
                continue;
            const double d = number(l, 15, 24);
            const double weight = number(l, 51, 60);
            const double target = weight == 2.0 ? 1.61 : weight == 0.61 ? 2.63 : 3.07;
            EXPECT_TRUE(weight == 2.0 || weight == 0.61 || weight == 0.23) << l;
            EXPECT_NEAR(d, target, target == 1.61 ? 0.01 : 0.12) << l;
            EXPECT_NEAR(number(l, 25, 38), target, 0.01) << l;
            ++rows;
        }
        EXPECT_GT(rows, 3);
    }
}

}  // namespace
}  // namespace zor
