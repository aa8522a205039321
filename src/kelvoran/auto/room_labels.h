#pragma once
// The room labels of one plan page: every text that reads as a room name with a printed area near
// it, and every room code on the plan that a room schedule of the same page explains, each with its
// box and centre in PDF units and in scene units of the page. Read from one text pass over the page.

#include "kelvoran/auto/room_text.h"
#include "kelvoran/pdf/pdf_text.h"
#include "kelvoran/project/pdf_geometry.h"

#include <vector>

namespace kelvoran {

// The axis-parallel scene box holding the four mapped corners of a PDF box.
PdfRect pdf_bbox_to_scene_bbox(const PdfRect& bbox, const PageMapping& mapping);

// The schedule candidates of the words completed with their scene box and centre.
std::vector<RoomLabel> room_schedule_label_samples_from_words(const std::vector<PdfWord>& words,
                                                              const PageMapping& mapping);

struct PageRoomLabels
{
    std::vector<RoomLabel> labels;
    // How many of them came from a room schedule.
    int schedule_labels = 0;
};

// The page's labels, sorted by scene centre y, then x (equal keys keep their order). Names inside a
// schedule table give no page label; the same name at the same place counts once. page_rotate is the
// page's own /Rotate: rows of words, schedules and the search for an area below a name are read in
// the upright frame of the drawing's text, so that a turned sheet reads as an upright one; the boxes
// of the labels stay as MuPDF gives them.
PageRoomLabels room_label_samples_from_page(const PdfPageText& text, const PageMapping& mapping, int page_rotate = 0);

} // namespace kelvoran
