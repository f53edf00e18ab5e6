// Fixed-capacity table indexed from 1, as the job counts atoms, distances and variables.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace zor::model {

// Storage for N value-initialized elements addressed as 1..N. Both subscripts pass through one
// check that throws std::out_of_range, for 0 as for N + 1, and then subtracts one, so element 1
// lies in the first slot.
template <class T, int N>
class Table {
public:
    static constexpr int capacity = N;

    T& operator[](int i) { return slots_[index(i)]; }
    const T& operator[](int i) const { return slots_[index(i)]; }

    void fill(const T& value) { slots_.fill(value); }

private:
    static std::size_t index(int i)
    {
        if (i < 1 || i > N)
            throw std::out_of_range("table index " + std::to_string(i) + " outside 1.." +
                                    std::to_string(N));
        return static_cast<std::size_t>(i - 1);
    }

    std::array<T, N> slots_{};
};

}  // namespace zor::model
