// The floor of the whole-process benchmarks: a program that starts, writes nothing and ends,
// linked against the shared C++ runtime (zor_floor) and statically (zor_floor_static).
#include <iostream>

int main()
{
    std::cout << std::flush;
    return 0;
}
