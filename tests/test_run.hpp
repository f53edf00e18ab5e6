// A run in memory: deck, listing, refined deck and structure file as in-memory units.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "run/memory_run.hpp"

namespace zor::testing {

inline constexpr const char* TEST_DATE = "22-DEC-26";

// The cards of a deck of the source tree (a path relative to it), line ends taken off.
inline std::vector<std::string> source_deck(const std::string& path)
{
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/" + path);
    std::vector<std::string> cards;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        cards.push_back(line);
    }
    return cards;
}

struct TestRun {
    std::unique_ptr<Run> run;

    explicit TestRun(std::vector<std::string> deck = {})
    {
        // The shipped space-group file; nothing else of the test machine's folders is read.
        MemoryRunSetup setup;
        setup.symmetry_file = std::string(ZOR_DATA_DIR) + "/space_groups.dat";
        setup.date = TEST_DATE;
        run = make_memory_run(std::move(deck), setup);
    }

    Run& operator*() { return *run; }
    Run* operator->() { return run.get(); }
    model::JobModel& model() { return run->model; }

    // The listing as its file would hold it.
    std::string listing() const { return run->units.for_reading(12)->memory_output(); }
    std::string unit_text(int n) const { return run->units.for_reading(n)->memory_output(); }
};

// Splits file bytes at CR LF.
inline std::vector<std::string> lines_of(const std::string& bytes)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();
        out.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

}  // namespace zor::testing
