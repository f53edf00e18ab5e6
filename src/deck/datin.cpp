// The card deck reader: gathering a job's cards into batches, the keyword dispatch, the
// CYCLE selection of a parameter file, and the completion of a job's input at its END card.
#include "deck/datin.hpp"

#include <array>
#include <cstddef>
#include <string>

#include "deck/card_fields.hpp"
#include "deck/cell_atom_cards.hpp"
#include "deck/connectivity_cards.hpp"
#include "deck/control_cards.hpp"
#include "deck/distance_cards.hpp"
#include "deck/restriction_cards.hpp"
#include "deck/symmetry_card.hpp"
#include "geometry/metric_tensor.hpp"
#include "geometry/random_start.hpp"
#include "page/pages.hpp"
#include "page/program_stop.hpp"
#include "refine/shifts.hpp"

namespace zor::deck {
namespace {

using CardHandler = void (*)(Run&, const model::CardImage&);

struct Keyword {
    model::Label text;
    CardHandler handler;  // nullptr: the reader itself deals with the card
};

// The position of a keyword is its code.
const std::array<Keyword, 19> KEYWORDS{{
    {model::Label("TITLE"), title_card},
    {model::Label("ZOR-76"), zor76_card},
    {model::Label("CELL"), cell_card},
    {model::Label("ATOM"), atom_card},
    {model::Label("SYMEQ"), symeq_card},
    {model::Label("LINRES"), linres_card},
    {model::Label("NOREF"), noref_card},
    {model::Label("DISTAN"), distan_card},
    {model::Label("FILES"), files_card},
    {model::Label("BONDIS"), bondis_card},
    {model::Label("END"), nullptr},  // completes the job after dispatch
    {model::Label("FINISH"), nullptr},  // ends the run while gathering
    {model::Label("TETCON"), tetcon_card},
    {model::Label("FACTOR"), factor_card},
    {model::Label("CYCLE"), nullptr},  // selects a parameter set while gathering
    {model::Label("NATOM"), natom_card},
    {model::Label("RANGES"), ranges_card},
    {model::Label("GENER"), gener_card},
    {model::Label("METHOD"), method_card},
}};

constexpr int NOT_A_KEYWORD = -1;
constexpr int FILES = 8;
constexpr int END = 10;
constexpr int FINISH = 11;
constexpr int CYCLE = 14;

const io::Layout CYCLE_CARD{"(TR6,I4,2I5)"};

const io::Layout FINISHED{"(/,/,'*** ZOR 76 FINISHED ***',/,/)"};
const io::Layout TAB_ON_CARD{"(' *** WARNING: TAB CHARACTER IN COLUMN',I3,' OF CARD: ',A)"};
const io::Layout NOT_ALLOWED{"('OTHE FOLLOWING CARD IS NOT ALLOWED:')"};
const io::Layout CYCLE_NOT_ON_FILE{
    "(/,/,'***',' ERROR: PARAMETERS OF CYCLE',I3,' OF APID RU NO,',I3,' AND SET',I3,"
    "' ARE NOT ON FILE',I3)"};
const io::Layout TOO_MANY_VARIABLES{
    "(/,/,'***',' DIMENSION CHECK: NUMBER OF VARIABLES',' LIMTED TO,',I4)"};
const io::Layout NO_DISTANCE_CARDS{
    "(/,/,' NOTE: THERE WERE NO DISTANCE CARDS SUPPLIED. ',"
    "'CONSTANT RATIO REFINEMENT IS NOT POSSIBLE')"};
const io::Layout NO_CELL_CARD{"(/,/,'***',' INPUT ERROR: NO CELL CARD SUPPLIED')"};
const io::Layout EXECUTION_TERMINATED{
    "(/,/,' THERE ARE AT LEAST ',I4,' FATAL ERRORS IN THIS',' INPUT. EXECUTION IS TERMINATED')"};
// A negative starting number would give the generator seeds it stops on, ending the run.
const io::Layout NEGATIVE_RANDOM_START{
    "(/,/,'***',' ERROR ON FACTOR CARD: THE RANDOM STARTING NUMBER MUST NOT BE NEGATIVE',"
    "' FOR AN APID RUN')"};
const io::Layout NO_CONNECTIVITY{
    "(/,/,'***NO CONNECTIVITY CARDS (E.G. TETCON CARDS)',' SUPPLIED. NO APID RUN POSSIBLE')"};

// The cards gathered since the last dispatch, in deck order.
struct Batch {
    std::array<model::CardImage, model::MAX_JOB_CARDS + 1> cards;
    std::array<int, model::MAX_JOB_CARDS + 1> codes{};
    std::size_t count = 0;
};

int keyword_code(const model::CardImage& card)
{
    const model::Label keyword(card.view().substr(0, 6));
    for (std::size_t code = 0; code < KEYWORDS.size(); ++code)
        if (KEYWORDS[code].text == keyword)
            return static_cast<int>(code);
    return NOT_A_KEYWORD;
}

// The next card of the reading unit: its first 80 columns, a short record padded with
// blanks. False at the end of the unit, and for a unit that cannot be read.
bool next_card(Run& run, model::CardImage& card)
{
    model::JobModel& m = run.model;
    io::Unit* unit = run.units.for_reading(m.reading_unit);
    std::string& record = run.scratch.card;
    if (unit == nullptr || !unit->read_record(record))
        return false;
    card = record;
    // A card of a unit that FILES cards do not rewind is progress: a unit rewound before it
    // may be read again.
    if (m.reading_unit == m.input_unit || m.reading_unit == 9 ||
        m.reading_unit == model::SYMMETRY_FILE_UNIT)
        m.units_rewound.reset();
    return true;
}

// A tab is read as the one character it is, so the fields after it are out of their
// columns: the card's own messages that follow would not say why.
void warn_of_tab(Run& run, const model::CardImage& card)
{
    const std::string_view text = card.view();
    const std::size_t column = text.find('\t');
    if (column == std::string_view::npos)
        return;
    page::write(run, TAB_ON_CARD, static_cast<int>(column) + 1,
                   text.substr(0, text.find_last_not_of(' ') + 1));
}

// The end of the deck, by its end of file or a FINISH card.
void finish_deck(Run& run)
{
    page::write(run, FINISHED);
    // A parameter file not read yet is at its start already: it is not opened for that.
    if (io::Unit* parameter_file = run.units.opened(run.model.nfilea))
        parameter_file->rewind();
    run.model.deck_finished = 1;
}

// A CYCLE card: the cards after it belong to the job when its numbers are the requested
// starting cycle, APID run and set; otherwise the unit is searched for the next CYCLE card.
void select_cycle(Run& run, model::CardImage card)
{
    model::JobModel& m = run.model;
    bool searching = false;
    warn_of_tab(run, card);
    for (;;) {
        int cycle = 0, apid_run = 0, set = 0;
        if (read_fields(run, card, CYCLE_CARD, cycle, apid_run, set)) {
            m.cycle_seen = 1;
            if (cycle == m.start_cycle && apid_run == m.start_apid_run && set == m.start_set)
                return;
            searching = true;
        } else if (!searching) {
            return;  // a CYCLE card that cannot be read is passed over like any bad card
        }
        do {
            if (!next_card(run, card)) {
                page::write(run, CYCLE_NOT_ON_FILE, m.start_cycle, m.start_apid_run, m.start_set,
                            m.reading_unit);
                ++m.fatal_errors;
                m.reading_unit = m.input_unit;
                return;
            }
        } while (keyword_code(card) != CYCLE);
    }
}

// Runs the handlers of the batch in deck order; true when the batch ended with END.
bool dispatch(Run& run, const Batch& batch)
{
    for (std::size_t i = 0; i < batch.count; ++i) {
        const model::CardImage& card = batch.cards[i];
        const int code = batch.codes[i];
        warn_of_tab(run, card);
        if (code == NOT_A_KEYWORD) {
            page::write(run, NOT_ALLOWED);
            page::write_card_image(run, card);
            ++run.model.fatal_errors;
            continue;
        }
        if (CardHandler handler = KEYWORDS[static_cast<std::size_t>(code)].handler)
            handler(run, card);
        if (code == END)
            return true;
    }
    return false;
}

enum class JobRead { deck_ended, read, stopped };

// A job that a stop ended while its cards were read: it is reported, and the rest of its
// cards are passed over up to its END card on the deck. False when the deck ends first.
bool end_stopped_job(Run& run, const page::ProgramStop& stop, bool end_read)
{
    model::JobModel& m = run.model;
    ++run.progress.job;
    const UnitEnd end = page::end_stopped_unit(run, stop, 0);
    if (run.unit_end)
        run.unit_end(run, end);
    m.apid_sets = 0;
    m.reading_unit = m.input_unit;
    model::CardImage card;
    while (!end_read) {
        const int code = next_card(run, card) ? keyword_code(card) : FINISH;
        if (code == FINISH) {
            finish_deck(run);
            return false;
        }
        end_read = code == END;
    }
    return true;
}

// Gathers and dispatches the cards of one job.
JobRead read_job(Run& run)
{
    Batch batch;
    model::CardImage card;
    for (;;) {
        if (!next_card(run, card)) {
            finish_deck(run);
            return JobRead::deck_ended;
        }
        const int code = keyword_code(card);
        if (code == FINISH) {
            finish_deck(run);
            return JobRead::deck_ended;
        }
        if (code == CYCLE) {
            select_cycle(run, card);
            continue;
        }
        batch.cards[batch.count] = card;
        batch.codes[batch.count] = code;
        ++batch.count;
        if (batch.count > static_cast<std::size_t>(model::MAX_JOB_CARDS) || code == END ||
            code == FILES) {
            try {
                if (dispatch(run, batch))
                    return JobRead::read;
            } catch (const page::ProgramStop& stop) {
                return end_stopped_job(run, stop, code == END) ? JobRead::stopped
                                                               : JobRead::deck_ended;
            }
            batch.count = 0;
        }
    }
}

// An APID run needs the connectivity from which its prescribed distances are derived.
void check_apid_connectivity(Run& run)
{
    model::JobModel& m = run.model;
    if (m.apid_cycles != 0 && m.connectivity_state == model::CONNECTIVITY_NONE) {
        page::write(run, NO_CONNECTIVITY);
        m.apid_cycles = 0;
        page::add_only(run, 2);
    }
}

// Completes a job's input after its END card. True when the job is delivered, false when
// it was given up for its fatal errors.
bool complete_input(Run& run)
{
    model::JobModel& m = run.model;

    complete_restrictions(run);

    const bool expanded = expand_connectivity(run, ExpansionPoint::end_of_input);

    const bool negative_start = m.apid_sets > 0 && m.random_start < 0;
    if (negative_start) {
        page::write(run, NEGATIVE_RANDOM_START);
        ++m.fatal_errors;
    }

    // A job without BONDIS cards cannot run: the random start and the distance completion
    // are left out, and the checks from the numbering of the variables on still report.
    if (expanded) {
        if (m.apid_sets > 0 && !negative_start) {
            geometry::seed_random_generator(m);
            m.set_start_cell = m.cell;
            geometry::draw_random_coordinates(m);
            m.current_set = 1;
        }
        m.distance_count = m.connectivity_distances + m.distan_distances;
        complete_distances(run);
    }

    check_method_card(run);
    number_variables(run);
    if (m.nv > model::MAX_VARIABLES) {
        page::write(run, TOO_MANY_VARIABLES, model::MAX_VARIABLES);
        ++m.fatal_errors;
    }

    if (m.distan_distances == 0 && m.const_ratio_cycles != 0) {
        page::write(run, NO_DISTANCE_CARDS);
        m.const_ratio_cycles = 0;
        page::add_only(run, 2);
    }

    if (m.crystal_class == 0) {
        page::write(run, NO_CELL_CARD);
        ++m.fatal_errors;
    }

    if (m.fatal_errors > 0) {
        page::write(run, EXECUTION_TERMINATED, m.fatal_errors);
        if (run.unit_end)
            run.unit_end(run, {.outcome = Outcome::input_errors, .errors = m.fatal_errors});
        m.fatal_errors = 0;
        return false;
    }

    if (m.nlinres > 0) {
        finish_restrictions(m);
        if (m.apid_sets != 0 || m.start_cycle != 0)
            refine::update_dependent_coordinates(m);
    }

    check_apid_connectivity(run);
    m.deck_finished = 0;
    return true;
}

// A further set of an APID job: new starting coordinates, no card is read.
void deliver_further_set(Run& run)
{
    model::JobModel& m = run.model;
    // Every set starts from the deck's cell; the generator is not seeded again, the job's
    // sets continue one sequence.
    m.cell = m.set_start_cell;
    geometry::build_metric_tensor(m);
    geometry::draw_random_coordinates(m);
    if (m.nlinres > 0) {
        if (m.apid_sets != 0 || m.start_cycle != 0)
            refine::update_dependent_coordinates(m);
        check_apid_connectivity(run);
    }
    m.deck_finished = 0;
}

}  // namespace

void datin(Run& run)
{
    model::JobModel& m = run.model;
    if (m.apid_sets > 0 && m.current_set < m.apid_sets) {
        ++m.current_set;
        m.random_start = m.random_seed;
        try {
            deliver_further_set(run);
            return;
        } catch (const page::ProgramStop& stop) {
            // The set's random draw: the job ends, and the reader goes on with the next.
            const UnitEnd end = page::end_stopped_unit(run, stop, 0);
            if (run.unit_end)
                run.unit_end(run, end);
        }
    }
    // Otherwise a new job, which starts before its first set.
    for (;;) {
        model::reset_job(run.model);
        const JobRead read = read_job(run);
        if (read == JobRead::deck_ended)
            return;
        if (read == JobRead::stopped)
            continue;
        ++run.progress.job;
        try {
            if (complete_input(run))
                return;
        } catch (const page::ProgramStop& stop) {
            const UnitEnd end = page::end_stopped_unit(run, stop, 0);
            if (run.unit_end)
                run.unit_end(run, end);
        }
    }
}

}  // namespace zor::deck
