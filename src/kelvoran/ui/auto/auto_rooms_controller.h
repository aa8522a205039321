#pragma once
// "Auto Rooms" in the Auto menu: reads the current page's room labels and the filled shapes around
// them on a worker (with its own MuPDF document over the PDF's bytes), shows what it found and,
// when the user agrees, makes one room Area measurement per matched room through the polygon
// finisher, each in a room Area item named after the room, all in one undo step. The window keeps
// painting meanwhile; a progress box with Cancel appears when the reading takes a while.

#include "kelvoran/auto/room_matching.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace auto_rooms_controller {

void action_auto_rooms(KelvoranQt& win);

struct CreatedRooms
{
    int created = 0;
    // A failure left the loop early; the rooms made before it stay.
    bool failed = false;
};

// Makes the rooms of the matches under one "Auto rooms" undo step; counts the rooms stored.
CreatedRooms create_auto_room_measurements(KelvoranQt& win, const std::vector<RoomMatch>& matches);

// The index (after the re-sort) of the room Area item for a room name; none for a name that gives
// no item name.
std::optional<int> create_auto_room_area_item(KelvoranQt& win, const QString& name, std::optional<Rgb> color);

// "[auto_rooms] <time> <message>" on standard output and in the error log while MORVALEN_DEBUG is
// "1"; nothing otherwise.
void log_auto_rooms_step(KelvoranQt& win, const QString& message);

void connect_controls(KelvoranQt& win);

// The drawings and text Auto Rooms kept of the pages it scanned go: of every PDF when another
// project's drawings come, of one PDF when it leaves the project.
void forget_drawings(KelvoranQt& win);
void forget_pdf_drawings(KelvoranQt& win, const QString& pdf_key);

inline constexpr const char* kTitle = "Auto Rooms";
inline constexpr const char* kUndoNote = "Auto rooms";
inline constexpr const char* kNoPdfStatus = "Load a PDF first.";
inline constexpr const char* kNoScaleStatus = "Scale not set - click 'Set Scale'.";
inline constexpr const char* kScanningStatus = "Auto Rooms: scanning vector room labels on this page...";
inline constexpr const char* kNoLabelsBox = "No room labels with printed m² areas were found on this page.";
inline constexpr const char* kNoLabelsStatus = "Auto Rooms: no usable room labels found.";
inline constexpr const char* kNoMatchesBox = "Room labels were found, but no matching vector room fills were detected.";
inline constexpr const char* kNoMatchesStatus = "Auto Rooms: no vector room fills matched.";
inline constexpr const char* kCancelledStatus = "Auto Rooms: cancelled.";
inline constexpr const char* kChangedStatus = "Auto Rooms: the project or page changed during the scan; nothing was created.";
inline constexpr const char* kProgressText = "Reading the page's room labels and filled shapes...";

// The first `most` room names joined by ", ", with ", ..." when there are more.
QString names_line(const std::vector<RoomMatch>& matches, std::size_t most);

QString created_status(int count);
QString stopped_status(int count);

} // namespace auto_rooms_controller

} // namespace kelvoran::ui
