// A run in memory: deck, listing, refined deck and structure file as in-memory units.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "run/run.hpp"

namespace zor::testing {

inline constexpr const char* TEST_DATE = "22-DEC-26";

struct TestRun {
    std::unique_ptr<Run> run = std::make_unique<Run>();

    explicit TestRun(std::vector<std::string> deck = {})
    {
        run->units.open_memory(7, std::move(deck));
        run->units.open_memory(12, {}, true);
        run->units.open_memory(8);
        run->units.open_memory(50);
        // The shipped space-group file; nothing else of the test machine's folders is read.
        run->units.set_folder("/nonexistent-zor-test-folder");
        run->units.connect(10, std::string(ZOR_DATA_DIR) + "/space_groups.dat");
        run->console.capture();
        run->clock.fixed_text = TEST_DATE;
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
