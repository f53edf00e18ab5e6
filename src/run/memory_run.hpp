// A run in memory: the deck, the listing, the refined deck and the structure file are
// in-memory units, the console is captured and nothing of the run's folder is replaced.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run/run.hpp"

namespace zor {

struct MemoryRunSetup {
    // Where an unconnected unit N is read as fort.N; "" reads no such file.
    std::string folder;
    // The file behind unit 10; "" leaves it to fort.10 of the folder, else `symmetry_fallback`.
    std::string symmetry_file;
    std::string symmetry_fallback;
    std::vector<std::pair<int, std::string>> units;  // other connected units (FILES cards)
    std::string date;  // the page headers' date text; "" is today's date
};

// The deck's records are the input unit's; the listing, refined-deck and structure-file units
// keep what the run writes (memory_text).
std::unique_ptr<Run> make_memory_run(std::vector<std::string> deck, const MemoryRunSetup& setup);

// What the run wrote to in-memory unit n, as its file would hold it.
std::string memory_text(Run& run, int n);

}  // namespace zor
