// Reading the fields of a card, with the report of a numeric field that holds no number.
#pragma once

#include "io/layout.hpp"
#include "run/run.hpp"

namespace zor::deck {

// Messages that several card families write.
inline const io::Layout UNKNOWN_LABEL{
    "(/,/,' *** ERROR ON ',A6,' CARD NO',I3,': UNKNOWN ATOM LABEL ',A6)"};
inline const io::Layout ATOM_LIMIT{
    "(' DIMENSION CHECK: NUMBER OF ATOM AND SYMEQ',' CARDS LIMITED TO',I4)"};

// Lists a card whose numeric field starting in `column` holds characters that are not part
// of a number, with the card image, and counts one fatal error.
void report_bad_field(Run& run, const model::CardImage& card, int column);

// Reads the card's fields by `layout`; false, after the report, when a numeric field holds
// something that is not a number. A card that fails is meant to be skipped by its handler.
template <class... Args>
bool read_fields(Run& run, const model::CardImage& card, const io::Layout& layout,
                 Args&... targets)
{
    io::ReadResult result = io::read_card(card.view(), layout, targets...);
    if (!result.ok())
        report_bad_field(run, card, result.bad_column);
    return result.ok();
}

}  // namespace zor::deck
