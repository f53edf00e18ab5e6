// The imported deck read by the program itself before it is written.
#pragma once

#include <string>
#include <vector>

namespace zor::exchange {

// "" when the program's deck reader delivers the job of `cards` with the space-group file
// `symmetry_file`, else why it does not.
std::string program_error(const std::vector<std::string>& cards, const std::string& symmetry_file);

}  // namespace zor::exchange
