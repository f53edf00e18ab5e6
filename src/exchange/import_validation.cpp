// The imported deck read by the program itself, in memory, before it is written.
#include "exchange/import_validation.hpp"

#include <memory>
#include <sstream>

#include "deck/datin.hpp"
#include "page/program_stop.hpp"
#include "model/job_model.hpp"
#include "run/memory_run.hpp"

namespace zor::exchange {

namespace {

// The first message line of a listing that reports a deck's errors, "" when none is found.
std::string first_message(const std::string& listing_text)
{
    std::istringstream listing(listing_text);
    for (std::string line; std::getline(listing, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" 01+");
        if (start == std::string::npos)
            continue;
        line.erase(0, start);
        if (line.find("ERROR") != std::string::npos ||
            line.find("DIMENSION CHECK") != std::string::npos)
            return line;
    }
    return "";
}

}  // namespace

// The deck as the program reads it, in memory. The run tells whether the job was delivered:
// a job given up for its input errors ends through the unit-end hook, a stop throws, and a
// deck without a job finishes. The listing only supplies the message shown.
std::string program_error(const std::vector<std::string>& cards, const std::string& symmetry_file)
{
    MemoryRunSetup setup;
    setup.symmetry_file = symmetry_file;
    setup.date = " 1-JAN-27";
    std::unique_ptr<Run> run = make_memory_run(cards, setup);
    bool given_up = false;
    run->unit_end = [&given_up](const Run&, const UnitEnd& end) {
        given_up = given_up || end.outcome == Outcome::input_errors;
    };
    std::string stop;
    try {
        deck::datin(*run);
    } catch (const page::ProgramStop& s) {
        stop = s.message;
    }
    if (stop.empty() && !given_up && run->model.deck_finished == 0)
        return "";
    std::string message = first_message(run->units.for_reading(12)->memory_output());
    if (message.empty())
        message = stop;
    return "the program does not take the deck" + (message.empty() ? "" : ": " + message);
}

}  // namespace zor::exchange
