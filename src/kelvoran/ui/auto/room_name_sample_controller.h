#pragma once
// One room from a name sample: the user drags a rectangle (in the sub-rectangle selection mode)
// around one room name and the area printed under it; the filled shape around that label whose area
// matches is found on the automatic tools' worker and, once the user agrees, made a room Area as Auto
// Rooms makes its rooms. Behind the flag room_name_sample the Auto menu offers "Room from name
// sample", which starts the selection.

#include "kelvoran/auto/room_text.h"
#include "kelvoran/pdf/pdf_types.h"

#include <QRectF>

#include <optional>

namespace kelvoran::ui {

class KelvoranQt;

namespace room_name_sample_controller {

// "Room from name sample": waits for the rectangle.
void action_room_from_name_sample(KelvoranQt& win);
// The rectangle dragged while the sample was pending, in scene units.
void handle_auto_room_name_sample_rect(KelvoranQt& win, const QRectF& scene_rect);
// Esc while the sample is pending: leaves the selection with "Auto Rooms: cancelled."; false when
// no sample was pending.
bool cancel_pending(KelvoranQt& win);

// The label readers: the page text inside the rectangle, the rectangle's extracted text, and the
// printed area around a name's PDF box on a page of the current PDF.
std::optional<RoomLabel> room_label_sample_from_rect(KelvoranQt& win, const QRectF& scene_rect);
std::optional<RoomLabel> room_label_from_selected_rect(KelvoranQt& win, const QRectF& scene_rect);
std::optional<double> printed_room_area_near_pdf_bbox(KelvoranQt& win, const PdfRect& bbox, int page);

void connect_controls(KelvoranQt& win);

inline constexpr const char* kMenuText = "Room from name sample";
inline constexpr const char* kStartStatus =
    "Auto Rooms: drag a rectangle around one room name and the area printed under it.";
inline constexpr const char* kNoLabelBox = "No usable room name text was found in the selected rectangle.";
inline constexpr const char* kNoAreaBox = "Room name was found, but the printed room area (m²) was not found near "
                                          "it.\n\nSelect the room name together with the area value under it.";
inline constexpr const char* kNoMatchBox =
    "Room label was found, but no matching vector room fill was detected around it.\n\nNo Area was created.";

} // namespace room_name_sample_controller

} // namespace kelvoran::ui
