// Loops along rows of the packed normal matrix, written so that they run fast without
// changing a bit of the result: an element-wise update is done four elements at a time (each
// element still gets its own multiply, then its own add), and a sum keeps its order.
#pragma once

#include <cstring>

namespace zor::refine {

// y[j] += s * x[j] for j = 0..n-1.
inline void multiply_add(float* y, const float* x, float s, int n)
{
    using Four = float __attribute__((vector_size(16)));
    const Four sv = {s, s, s, s};
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        Four xv;
        Four yv;
        std::memcpy(&xv, x + j, sizeof xv);
        std::memcpy(&yv, y + j, sizeof yv);
        yv = yv + sv * xv;
        std::memcpy(y + j, &yv, sizeof yv);
    }
    for (; j < n; ++j)
        y[j] += s * x[j];
}

}  // namespace zor::refine
