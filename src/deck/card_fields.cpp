// The report of a card field that does not hold a number.
#include "deck/card_fields.hpp"

#include "page/pages.hpp"

namespace zor::deck {
namespace {

const io::Layout BAD_FIELD{
    "(/,/,' *** ERROR ON ',A6,' CARD: THE NUMERIC FIELD FROM COLUMN',I3,"
    "' HOLDS CHARACTERS THAT ARE NOT PART OF A NUMBER')"};

}  // namespace

void report_bad_field(Run& run, const model::CardImage& card, int column)
{
    page::write(run, BAD_FIELD, card.view().substr(0, 6), column);
    page::write_card_image(run, card);
    ++run.model.fatal_errors;
}

}  // namespace zor::deck
