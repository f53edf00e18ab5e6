// Helpers the writers of the refined deck and the structure-plot file share.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "io/layout.hpp"
#include "run/run.hpp"

namespace zor::driver {

// A value no digits can show (a refinement that ran away) must come out as the field's
// asterisks, never as a word: the largest float is too wide for every field we write.
inline float shown(float x)
{
    return std::isfinite(x) ? x : std::numeric_limits<float>::max();
}

// Whether x written by the one-field layout `field` shows digits rather than asterisks.
inline bool fits(float x, const io::Layout& field)
{
    return io::format_records(field, shown(x)).front().find('*') == std::string::npos;
}

// Appends records to unit n and puts them on disk at once: a later job may read them back,
// and a stop of the program later in the run must find them there. False when the unit
// cannot be opened; a failing write throws like every other.
inline bool write_unit_records(Run& run, int n, const std::vector<std::string>& records)
{
    io::Unit* unit = run.units.for_writing(n);
    if (unit == nullptr)
        return false;
    for (const std::string& r : records)
        unit->write_record(r);
    unit->flush();
    return true;
}

}  // namespace zor::driver
