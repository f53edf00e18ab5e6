// Entry point of zor76-dialog, the run dialog, which zor76 starts when it is given no deck.
#include <cstdint>

#include "frontend/dialog_program.hpp"
#include "frontend/program_end.hpp"
#include "frontend/run_dialog_qt.hpp"

namespace {

// The note by which zor76 knows this program (dialog_program.hpp).
constexpr std::uint32_t padded(std::uint32_t n) { return (n + 3) / 4 * 4; }

struct DialogNote {
    std::uint32_t name_size = sizeof zor::frontend::DIALOG_NOTE_NAME;
    std::uint32_t version_size = sizeof ZOR_VERSION;
    std::uint32_t type = zor::frontend::DIALOG_NOTE_TYPE;
    char name[padded(sizeof zor::frontend::DIALOG_NOTE_NAME)];
    char version[padded(sizeof ZOR_VERSION)];
};

[[gnu::used, gnu::section(".note.zor76.dialog")]] alignas(4) const DialogNote dialog_note{
    .name = "zor76", .version = ZOR_VERSION};

}  // namespace

int main(int argc, char** argv)
{
    return zor::frontend::program_main(argc, argv, zor::frontend::run_dialog_program);
}
