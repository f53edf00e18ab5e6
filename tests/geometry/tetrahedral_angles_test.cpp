// The numbering of a tetrahedron's O-O edges, shared by the distances, angles and listings.
#include <gtest/gtest.h>

#include <vector>

#include "geometry/tetrahedral_angles.hpp"

namespace zor::geometry {
namespace {

// Edges are numbered as they were built: the pairs of the slots taken first, so a row with
// three slots has its third edge between slots 2 and 3, not between 1 and 4.
TEST(EdgePair, SlotsTakenComeFirstInTheOrderTheEdgesWereBuilt)
{
    struct Case {
        int slots;
        std::vector<std::pair<int, int>> pairs;
    };
    const Case CASES[] = {
        {4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
        {3, {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}}},
        {2, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
        {0, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.slots);
        for (int p = 0; p < 6; ++p) {
            const SlotPair pair = edge_pair(c.slots, p);
            EXPECT_EQ(std::make_pair(pair.first, pair.second), c.pairs[static_cast<std::size_t>(p)])
                << "edge " << p;
        }
    }
}

}  // namespace
}  // namespace zor::geometry
