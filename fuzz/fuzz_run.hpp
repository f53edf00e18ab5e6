// A whole run in memory for the fuzz targets: deck, listing and output units, quiet console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/job_driver.hpp"
#include "page/program_stop.hpp"
#include "run/memory_run.hpp"

namespace zor::fuzz {

inline std::vector<std::string> records_of(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> records;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::size_t stop = end > start && bytes[end - 1] == '\r' ? end - 1 : end;
        records.push_back(bytes.substr(start, stop - start));
        start = end + 1;
    }
    return records;
}

inline void run_deck(std::vector<std::string> deck, std::vector<std::string> symmetry_file)
{
    MemoryRunSetup setup;
    setup.date = " 1-JAN-27";
    std::unique_ptr<Run> run = make_memory_run(deck, setup);
    // FILES cards can name readable units besides the deck: 9 goes on from where it stands,
    // 11 is rewound when named. Both hold the deck itself.
    run->units.open_memory(9, deck);
    run->units.open_memory(11, std::move(deck));
    run->units.open_memory(10, std::move(symmetry_file));
    try {
        driver::job_driver(*run);
    } catch (const page::ProgramStop&) {
    }
}

}  // namespace zor::fuzz
