// The imported deck read by the program itself, in memory, before it is written.
#include "exchange/import_validation.hpp"

#include <memory>
#include <sstream>

#include "deck/datin.hpp"
#include "deck/distance_cards.hpp"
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
// a job given up for its input errors or ended by a stop reports through the unit-end hook,
// and a deck without a job finishes. The listing only supplies the message shown.
std::string program_error(const std::vector<std::string>& cards, const std::string& symmetry_file)
{
    MemoryRunSetup setup;
    setup.symmetry_file = symmetry_file;
    setup.date = " 1-JAN-27";
    std::unique_ptr<Run> run = make_memory_run(cards, setup);
    bool given_up = false;
    std::string stop;
    run->unit_end = [&given_up, &stop](const Run&, const UnitEnd& end) {
        given_up = given_up || end.outcome == Outcome::input_errors;
        if (end.outcome == Outcome::stopped)
            stop = end.message;
    };
    deck::datin(*run);
    // The last input check, which a run makes at the end of its specifications listing.
    const bool delivered = stop.empty() && !given_up && run->model.deck_finished == 0;
    if (delivered) {
        deck::check_variable_count(*run);
        if (run->model.fatal_errors == 0)
            return "";
    }
    std::string message = first_message(memory_text(*run, model::LISTING_FILE_UNIT));
    if (message.empty())
        message = stop;
    return "the program does not take the deck" + (message.empty() ? "" : ": " + message);
}

}  // namespace zor::exchange
