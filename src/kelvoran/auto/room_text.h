#pragma once
// Reading room labels out of the text of a floor plan: cleaning label text, printed room areas
// ("12,5 m²"), the codes and rows of a room schedule table, the printed area nearest to a room name,
// the take-off item name of a label and whether a text can be a room name at all; also the colours
// of automatically made room items.
//
// Every function is pure and never throws; malformed entries of its input (a word whose box is not
// four finite numbers, for one) are passed over. Coordinates are PDF page points, y downwards, as
// MuPDF's text extraction gives them. The vocabulary is Estonian with some English: "pindala" is
// area, "nimi" name, "korter" apartment, "toaline" n-room.

#include "kelvoran/pdf/pdf_text.h"
#include "kelvoran/pdf/table_reader.h"
#include "kelvoran/project/record_values.h"

#include <QString>

#include <array>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

// Lower-case fragments that mark a text as a drawing note rather than a room name; a text holding
// any of them (as a substring, so "pm" rejects every text with those two letters in a row) is none.
extern const std::array<const char*, 54> ROOM_NOTE_WORDS;
// The colours of room items made automatically, used in this order.
extern const std::array<Rgb, 12> AUTO_ROOM_PALETTE;

// One span of the page's text: cleaned text, box, font and size (empty and 0 when MuPDF gives
// none), and the printed area when the text holds one.
struct RoomTextSpan
{
    QString text;
    PdfRect bbox;
    QString font;
    double size = 0.0;
    std::optional<double> area;
};

// A printed room area (m², above 0) and where it stands.
struct AreaSpan
{
    QString text;
    PdfRect bbox;
    double area = 0.0;
};

// One row of a room schedule table: code upper-cased with "_" as "-", the room's name and area,
// and the box of the code and area cells.
struct RoomScheduleEntry
{
    QString code;
    QString name;
    double area = 0.0;
    PdfRect bbox;
};

struct RoomSchedule
{
    std::map<QString, std::vector<RoomScheduleEntry>> entries;
    // The union of the entries' boxes; none without entries.
    std::optional<PdfRect> box;
};

// A room label of a page. The scene fields are filled by the page reader (room_labels.h); the
// schedule candidates of this module leave them at zero.
struct RoomLabel
{
    QString text;
    QString name;
    QString font;
    double size = 0.0;
    PdfRect pdf_bbox;
    PdfRect scene_bbox;
    Point scene_center;
    std::optional<double> printed_area_m2;
};

// The palette colour at index modulo 12 (negative indices wrap too: -1 gives the last).
Rgb auto_room_color(long long index);

// Whitespace runs folded to one blank, trimmed, and ": - _ . , ;" stripped from both ends twice.
QString clean_room_label(const QString& text);

// The first "<number> m²" (or "m2", any case, blanks allowed around the "m"), the number read with
// a comma as decimal point; none without one. No upper bound.
std::optional<double> printed_area_from_text(const QString& text);

// One to three digits, optionally a point or comma and one or two more; none otherwise.
std::optional<double> number_from_area_word(const QString& text);

// Whether the cleaned text (upper-cased, "_" as "-") is a room code: 101, L12, L1-12, 2A-05, WC1,
// K-101 or K1-12.
bool is_room_schedule_code(const QString& text);

// Printed areas whose number MuPDF split from its unit: a unit word ("m²" or "m2") and the nearest
// area word of the three before it on its row, or the unit word alone when it holds the number.
std::vector<AreaSpan> room_area_spans_from_words(const std::vector<PdfWord>& words);

// The rows of the room schedule tables of the words (columns number, name, area, found by their
// headers "Nr"/"Number", "Nimi" and "...pindala...").
RoomSchedule room_schedule_entries_from_words(const std::vector<PdfWord>& words);

// The room codes printed on the plan outside the schedule, each as the label of its schedule rows:
// text the code, name the code and the schedule name, the word's box and the schedule's area.
std::vector<RoomLabel> room_schedule_label_candidates_from_words(const std::vector<PdfWord>& words);
// The same for the schedule already read from these words.
std::vector<RoomLabel> room_schedule_label_candidates_from_words(const std::vector<PdfWord>& words,
                                                                 const RoomSchedule& schedule);

// The printed area nearest a room name's box, looked for mainly below it; none when no area span
// lies close enough.
std::optional<double> nearest_printed_area_for_room_label(const PdfRect& label_box,
                                                          const std::vector<AreaSpan>& spans);

// The same search over spans indexed once by their centres, for a page with many names.
class AreaSpanIndex
{
public:
    explicit AreaSpanIndex(const std::vector<AreaSpan>& spans);
    std::optional<double> nearest(const PdfRect& label_box) const;

private:
    struct Entry
    {
        double cx;
        double cy;
        double area;
        std::size_t order;
    };
    std::vector<Entry> entries_;
    std::map<std::pair<long long, long long>, std::vector<std::size_t>> cells_;
    // Entries too far out for a cell of their own, offered to every search.
    std::vector<std::size_t> loose_;
    double cell_ = 1.0;
};

// The take-off item name of a label: the cleaned text without a trailing number of one to three
// digits when what stands before it holds two room letters in a row ("Tuba 2" gives "Tuba").
QString room_area_item_name_from_label(const QString& text);

// Whether the text can be a room name: 2 to 42 characters, no apartment, note, dimension or
// number-only text, and at least two room letters.
bool is_probable_room_label(const QString& text);

// Of the text's lines, the probable room label with the most letters, then the longest, then the
// first; "" without one.
QString best_room_label_from_text(const QString& text);

struct RoomTextSpans
{
    std::vector<RoomTextSpan> spans;
    std::vector<AreaSpan> areas;
};

// Every span of the page text with a cleaned non-empty text and a finite box; those holding a
// printed area above 0 are area spans too.
RoomTextSpans room_text_spans_from_blocks(const PdfPageText& text);

} // namespace kelvoran
