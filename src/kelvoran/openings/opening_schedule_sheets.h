#pragma once
// Schedule pages written from a list of opening types, for fixtures and benchmarks: a table page
// that reads line by line, and a drawn sheet of elevations with their codes, quantities and sizes
// written around each one (the width along the sheet, the height upright).

#include "kelvoran/pdf/pdf_writer.h"

#include <QString>

#include <vector>

namespace kelvoran {

struct ScheduleSampleType
{
    QString code;
    int qty = 1;
    int width_mm = 0;
    int height_mm = 0;
    QString description;
};

// `count` types: windows A-<n> and doors U-<n> in turn, numbered from `first`, sizes varying.
std::vector<ScheduleSampleType> schedule_sample_types(int count, int first = 1);

// One line each for the code, "<qty> tk", "<w> x <h>" and the description, on a page tall enough.
PdfPageSpec schedule_table_page(const std::vector<ScheduleSampleType>& types);

// The types as elevations in rows of `columns`, with `filler_words` words of notes (no digits)
// spread over the cells.
PdfPageSpec schedule_sheet_page(const std::vector<ScheduleSampleType>& types, int columns, int filler_words);

} // namespace kelvoran
