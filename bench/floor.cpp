// The floor of the whole-process benchmarks: a program that starts, writes nothing and ends,
// linked like zor76 against the C++ runtime.
#include <iostream>

int main()
{
    std::cout << std::flush;
    return 0;
}
