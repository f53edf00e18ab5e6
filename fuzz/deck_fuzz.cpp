// Arbitrary bytes as a card deck, read and run through the whole input side.
#include <fstream>
#include <sstream>

#include "fuzz_run.hpp"
#include "io/units.hpp"

namespace {

std::vector<std::string> shipped_space_groups()
{
    std::vector<std::string> records;
    zor::io::read_text_records(std::string(ZOR_DATA_DIR) + "/space_groups.dat", records);
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::string> groups = shipped_space_groups();
    zor::fuzz::run_deck(zor::fuzz::records_of(data, size), groups);
    return 0;
}
