// The imported deck read by the program itself, in memory, before it is written.
#include "exchange/import_validation.hpp"

#include <memory>
#include <sstream>

#include "deck/datin.hpp"
#include "page/program_stop.hpp"
#include "model/job_model.hpp"
#include "run/memory_run.hpp"

namespace zor::exchange {

// The deck as the program reads it, in memory: "" when the job is delivered, else the first
// error the listing reports (limits of the generated atoms and distances show only there).
std::string program_error(const std::vector<std::string>& cards, const std::string& symmetry_file)
{
    MemoryRunSetup setup;
    setup.symmetry_file = symmetry_file;
    setup.date = " 1-JAN-27";
    std::unique_ptr<Run> run = make_memory_run(cards, setup);
    std::string stop;
    try {
        deck::datin(*run);
        if (run->model.deck_finished == 0)
            return "";
    } catch (const page::ProgramStop& s) {
        stop = s.message;
    }
    std::istringstream listing(run->units.for_reading(12)->memory_output());
    for (std::string line; std::getline(listing, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" 01+");
        if (start == std::string::npos)
            continue;
        line.erase(0, start);
        bool message = line.find("ERROR") != std::string::npos ||
                       line.find("DIMENSION CHECK") != std::string::npos;
        if (message)
            return "the program does not take the deck: " + line;
    }
    return "the program does not take the deck" + (stop.empty() ? std::string() : ": " + stop);
}

}  // namespace zor::exchange
