// A run for the benchmarks: the deck in memory, the other units on /dev/null, so that what is
// timed is the program's own work and the system's write path, not a disk.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "run/memory_run.hpp"

namespace zor::bench {

struct BenchRun {
    std::unique_ptr<Run> run;

    explicit BenchRun(std::vector<std::string> deck = {})
    {
        MemoryRunSetup setup;
        setup.symmetry_file = std::string(ZOR_DATA_DIR) + "/space_groups.dat";
        setup.date = " 1-JAN-27";
        run = make_memory_run(std::move(deck), setup);
        // The outputs are thrown away, so that memory stays flat however long a benchmark runs.
        run->units.open_replace(12, "/dev/null", true);
        run->units.open_replace(8, "/dev/null");
        run->units.open_replace(50, "/dev/null");
    }

    Run& operator*() { return *run; }
    model::JobModel& model() { return run->model; }
};

// An 80-column card from its text.
inline std::string card(std::string text)
{
    text.resize(80, ' ');
    return text;
}

// A job of n independent atoms of a triclinic cell, each bonded to the next ones by DISTAN
// cards, refined for `cycles` cycles. The first 98 atoms are in general positions: with the
// six cell parameters that makes 300 variables, the limit; the others (up to the 200 atoms of
// the limit) are fixed at eighths of the cell by their position code.
inline constexpr int FREE_CHAIN_ATOMS = 98;

inline std::vector<std::string> chain_job(int atoms, int cycles, int distances)
{
    std::vector<std::string> deck;
    char line[96];
    deck.push_back(card("TITLE CHAIN OF ATOMS"));
    std::snprintf(line, sizeof line, "ZOR-76   0 0 0%2d 0 0 1 0 0 0 0 0 0 0 0   0 0 0 0 1", cycles);
    deck.push_back(card(line));
    deck.push_back(card("CELL   TRIC              30.0      31.0      32.0      91.0      92.0      93.0"));
    for (int a = 1; a <= atoms; ++a) {
        if (a <= FREE_CHAIN_ATOMS) {
            // A lattice of well separated points, a little off any special position.
            float x = 0.013f + 0.17f * static_cast<float>(a % 5);
            float y = 0.021f + 0.15f * static_cast<float>((a / 5) % 6);
            float z = 0.037f + 0.11f * static_cast<float>((a / 30) % 8);
            std::snprintf(line, sizeof line, "ATOM   A%-5d%8.5f%8.5f%8.5f  SI", a, double{x},
                          double{y}, double{z});
        } else {
            const int f = a - FREE_CHAIN_ATOMS;
            const int i = f % 8, j = (f / 8) % 8, k = f / 64;
            // "0" or "n/8": a fraction's numerator is a digit from 1 to 9.
            auto eighths = [](int n) { return n == 0 ? std::string("0") : std::to_string(n) + "/8"; };
            std::snprintf(line, sizeof line, "ATOM   A%-5d%8.5f%8.5f%8.5f  SI  %s,%s,%s", a,
                          i / 8.0, j / 8.0, k / 8.0, eighths(i).c_str(), eighths(j).c_str(),
                          eighths(k).c_str());
        }
        deck.push_back(card(line));
    }
    for (int d = 1; d <= distances; ++d) {
        int a = (d - 1) % atoms + 1;
        int b = (a + (d - 1) / atoms) % atoms + 1;
        std::snprintf(line, sizeof line, "DISTAN A%-5d A%-5d %10.5f%10.5f", a, b, 3.0, 1.0);
        deck.push_back(card(line));
    }
    deck.push_back(card("END"));
    return deck;
}

// A deck file of examples/, its cards as records.
std::vector<std::string> example_deck(const std::string& name);

}  // namespace zor::bench
