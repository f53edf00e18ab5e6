// Listing records, page headers and the line counting that every printer uses.
#pragma once

#include <string>
#include <vector>

#include "io/layout.hpp"
#include "run/run.hpp"

namespace zor::page {

// Writes records to the listing unit; column 1 of each is its carriage control.
void write_records(Run& run, const std::vector<std::string>& records);
void write_records(Run& run, const io::Records& records);

// Writes values by a layout to the listing, through the run's scratch buffers: a listing
// allocates nothing per record.
void write_values(Run& run, const io::Layout& layout, std::span<const io::OutValue> values);

template <class... Args>
void write(Run& run, const io::Layout& layout, const Args&... args)
{
    std::vector<io::OutValue>& values = run.scratch.values;
    values.clear();
    (io::detail::flatten(values, args), ...);
    write_values(run, layout, values);
}

// The card image line that follows most input errors.
void write_card_image(Run& run, const model::CardImage& card);

// A date as " 5-MAR-02".
std::string date_text(const io::Date& date);
// Today's date, or the fixed date text of the clock.
std::string get_date(const io::Clock& clock);

void new_page(Run& run);
void count_line(Run& run);

// A page whose header has just been written is reused.
void fresh_page(Run& run);
// New page when k more lines would pass the limit.
void reserve(Run& run, int k);
// New page already when k more lines would reach the limit.
void reserve_to_limit(Run& run, int k);
// Count k lines and start a new page if the limit is passed; the caller writes after.
void add_then_check(Run& run, int k);
void add_only(Run& run, int k);
void set_lines(Run& run, int k);

// Write, then count k lines and start a new page if the limit is passed.
template <class... Args>
void write_then_check(Run& run, int k, const io::Layout& layout, const Args&... args)
{
    write(run, layout, args...);
    add_then_check(run, k);
}

}  // namespace zor::page
