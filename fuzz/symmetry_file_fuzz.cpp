// Arbitrary bytes as the space-group file behind a framework deck's GENER card. The first
// line of the input names the space group on the GENER card, the rest is the file.
#include <cstdio>

#include "fuzz_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> file = zor::fuzz::records_of(data, size);
    int group = 1;
    if (!file.empty()) {
        group = 0;
        for (char c : file.front().substr(0, 3))
            group = c >= '0' && c <= '9' ? group * 10 + (c - '0') : group;
        file.erase(file.begin());
    }
    char gener[81];
    std::snprintf(gener, sizeof gener, "GENER      %5d   10    1", group);
    std::vector<std::string> deck{
        "TITLE FUZZED SYMMETRY FILE",
        "ZOR-76   0 0 0 1 0 0 1 0 0 0 0 0 0 0 0   0 0 0 0 1",
        "CELL   CUB               8.965     8.965     8.965      90.0      90.0      90.0",
        "ATOM   O1      0.1467     0.5  0.8533  O   X,1/2,-X+1",
        "ATOM   T1        0.25     0.5     0.0  SI  1/4,1/2,0",
        "BONDIS SI  O   SI         1.61       0.0       0.0     145.0  2.0 0.61 0.23",
        gener,
        "END",
    };
    zor::fuzz::run_deck(deck, file);
    return 0;
}
