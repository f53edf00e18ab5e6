// Page headers with title, date and page number, and the page line counters.
#include "page/pages.hpp"

#include <algorithm>
#include <array>

namespace zor::page {
namespace {

const io::Layout DATE_TEXT{"(I2,'-',A3,'-',I2.2)"};
const io::Layout PAGE_HEADER{
    "(/,/,/,'   ZOR-76-02A',TR4,18A4,'  DATE: ',A9,TR7,'PAGE',I4,/,/,/,/)"};
const io::Layout CARD_IMAGE{"(' CARD IMAGE: ',13A6,A2)"};
constexpr const char* MONTH_NAMES = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

// The 72-character title goes out as the eighteen 4-character words it is held in.
std::array<std::string_view, 18> title_words(std::string_view text)
{
    std::array<std::string_view, 18> out;
    // substr throws when its start lies past the end, so the start is capped at the size and a
    // short text gives empty words.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = text.substr(std::min(4 * i, text.size()), 4);
    return out;
}

}  // namespace

void write_records(Run& run, const std::vector<std::string>& records)
{
    // With no unit to write to, the records are dropped and the run goes on.
    io::Unit* unit = run.units.for_writing(run.model.listing_unit);
    if (unit == nullptr)
        return;
    for (const std::string& r : records)
        unit->write_record(r);
}

void write_records(Run& run, const io::Records& records)
{
    io::Unit* unit = run.units.for_writing(run.model.listing_unit);
    if (unit == nullptr)
        return;
    unit->write_records(records);
}

void write_values(Run& run, const io::Layout& layout, std::span<const io::OutValue> values)
{
    io::Records& records = run.scratch.records;
    records.clear();
    io::format_into(records, layout, values);
    write_records(run, records);
}

void write_card_image(Run& run, const model::CardImage& card)
{
    std::string_view text = card.view();
    std::array<std::string_view, 14> fields;
    // Field 14 starts at column offset 78: thirteen fields of 6 and one of 2 make 80 columns.
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i] = text.substr(std::min(6 * i, text.size()), 6);
    write(run, CARD_IMAGE, fields);
}

std::string date_text(const io::Date& date)
{
    // The month must be 1 to 12, as the pointer offset is unchecked: month 3 gives offset 6,
    // "MAR".
    std::string_view month(MONTH_NAMES + 3 * (date.month - 1), 3);
    return io::format_records(DATE_TEXT, date.day, month, date.year % 100).front();
}

std::string get_date(const io::Clock& clock)
{
    // A fixed text is padded or cut to 9 characters, the width the header gives the date.
    if (!clock.fixed_text.empty())
        return model::Text<9>(clock.fixed_text).str();
    return date_text(clock.today());
}

void new_page(Run& run)
{
    model::JobModel& m = run.model;
    m.page_date = get_date(run.clock);
    m.page_number += 1;
    // The header's own lines are not counted, so a count of 0 marks a page with nothing below its
    // header; fresh_page relies on this.
    m.line_count = 0;
    m.line_limit = model::LINE_LIMIT;
    write(run, PAGE_HEADER, title_words(m.job_title.view()), m.page_date, m.page_number);
}

void count_line(Run& run) { add_then_check(run, 1); }

void fresh_page(Run& run)
{
    if (run.model.line_count != 0)
        new_page(run);
}

void reserve(Run& run, int k)
{
    // The k lines are only tested, not counted. With a limit of 50 and a count of 48, k = 2 stays
    // on the page here but turns it in reserve_to_limit.
    if (run.model.line_count + k > run.model.line_limit)
        new_page(run);
}

void reserve_to_limit(Run& run, int k)
{
    if (run.model.line_count + k >= run.model.line_limit)
        new_page(run);
}

void add_then_check(Run& run, int k)
{
    run.model.line_count += k;
    // A turn sets the count back to 0, so the k lines just added are not carried over to the new
    // page.
    if (run.model.line_count > run.model.line_limit)
        new_page(run);
}

// No limit is tested, so the count may pass it until a later check turns the page.
void add_only(Run& run, int k) { run.model.line_count += k; }

void set_lines(Run& run, int k) { run.model.line_count = k; }

}  // namespace zor::page
