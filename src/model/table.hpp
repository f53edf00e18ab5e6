// Fixed-capacity table indexed from 1, as the job counts atoms, distances and variables.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace zor::model {

// How a table's slots start when it is made: zeroed, or as the memory that holds it was (for
// the packed normal matrices: every use fills the slots it reads, and a run made on memory
// the system hands out zeroed does not touch their pages until a job needs them).
enum class TableStart { zeroed, as_allocated };

template <class T, std::size_t N, TableStart S>
struct TableSlots {
    std::array<T, N> slots{};
};
template <class T, std::size_t N>
struct TableSlots<T, N, TableStart::as_allocated> {
    std::array<T, N> slots;
};

template <class T, int N, TableStart S = TableStart::zeroed>
class Table {
public:
    static constexpr int capacity = N;

    T& operator[](int i) { return slots_.slots[index(i)]; }
    const T& operator[](int i) const { return slots_.slots[index(i)]; }

    void fill(const T& value) { slots_.slots.fill(value); }

private:
    static std::size_t index(int i)
    {
        if (i < 1 || i > N)
            throw std::out_of_range("table index " + std::to_string(i) + " outside 1.." +
                                    std::to_string(N));
        return static_cast<std::size_t>(i - 1);
    }

    TableSlots<T, static_cast<std::size_t>(N), S> slots_;
};

}  // namespace zor::model
