#pragma once
// Review notes that come back from the outside viewer: one note read from any object, the notes
// taken out of a returned viewer or notes file, the merge into the project's notes without
// duplicates, and the text of the read-only list. Nothing here shows anything.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <optional>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace kelvoran {

using JsonList = std::vector<Json>;

// The notes file cannot be read as notes; the text is shown after "Import failed:".
class ReviewNotesError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view REVIEW_NOTES_FILE_TYPE = "morvalen_review_notes";

// A note as the project keeps it (id, text, target, pdf_path, page_index, point_model, created_at,
// source_project), and whether its id was made here because the file gave none.
struct ReviewNote
{
    Json note;
    bool id_generated = false;
};

// One input object as a note; none for anything that is not an object or has no text. A page index
// that is not a whole number throws ReviewNotesError.
std::optional<ReviewNote> _normalize_review_note(const Json& raw, const QString& fallback_project = {});

// What a file gave: refused (not notes at all), or its notes normalised, in file order.
struct ReviewNotesRead
{
    bool refused = false;
    std::vector<ReviewNote> notes;
};

// The notes of a parsed notes or viewer file. Throws ReviewNotesError for JSON that is neither an
// array nor an object, for notes that are not a list, and for an unreadable page index.
ReviewNotesRead review_notes_from_document(const Json& document);

struct ReviewNotesMerge
{
    JsonList notes;
    int added = 0;
    int skipped = 0;
};

// The held notes (objects only) followed by the new ones that are no duplicates. A note is a
// duplicate when its id, text, PDF key and page match a note already in the list; a note whose id
// was generated is a duplicate of any note of the same text, PDF key, page and point, whatever id
// that one carries (and only of such a note), so that the same id-less notes imported twice are
// taken once and two id-less notes read in one millisecond are not mistaken for one.
ReviewNotesMerge merge_review_notes(const JsonList& held, const std::vector<ReviewNote>& incoming);

// The list dialog's text: three lines per note, notes separated by one empty line.
QString review_notes_listing(const JsonList& notes);

} // namespace kelvoran
