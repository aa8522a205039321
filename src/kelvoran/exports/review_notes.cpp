/*
 * Brings notes from parsed JSON into one fixed shape, joins them to the notes already held and
 * writes a plain text list of them. review_notes_from_document finds the list and the project
 * name, then passes each element to _normalize_review_note, which drops it, converts it or throws.
 * merge_review_notes compares the converted notes with the held ones through two keys, one built
 * on the id and one on the place. The id_generated flag set during conversion decides which key
 * counts, so it must stay with its note until the merge.
 */
#include "kelvoran/exports/review_notes.h"

#include "kelvoran/project/project_reader.h"

#include <QDateTime>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <tuple>

namespace kelvoran {

namespace {

QString trimmed_text(const Json& object, std::string_view key)
{
    return restore_value::text_or(member(object, key)).trimmed();
}

// A coordinate of a note's point: a finite number, or numeric text that reads as one.
std::optional<double> coordinate(const Json& value)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.is_string()) {
        bool ok = false;
        const double number = from_utf8(value.get_ref<const std::string&>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return number;
    }
    return std::nullopt;
}

// Falls back to "point" when "point_model" is absent or null, but not when it is present in a
// wrong form. Values after the first two are ignored. An unreadable point gives null and the note
// itself is kept.
Json note_point(const Json& raw)
{
    const Json* point = find_member(raw, "point_model");
    if (point == nullptr || point->is_null())
        point = find_member(raw, "point");
    if (point == nullptr || !point->is_array() || point->size() < 2)
        return nullptr;
    const auto x = coordinate((*point)[0]);
    const auto y = coordinate((*point)[1]);
    if (!x || !y)
        return nullptr;
    // Both values are doubles here, so 3 and "3" are stored alike and give the same text in
    // place_key.
    return Json::array({*x, *y});
}

// Made of the clock in milliseconds and a hash of the text below 1000000. Two notes of equal text
// read in the same millisecond get the same id, so it can't tell notes apart.
QString generated_id(const QString& text)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::size_t hash = std::hash<std::string>{}(to_utf8(text));
    return QStringLiteral("imported-%1-%2").arg(now).arg(static_cast<qulonglong>(hash % 1000000u));
}

// An id that is not a string is compared by its JSON text, which makes the number 7 and the string
// "7" the same id.
QString id_text(const Json& id)
{
    return id.is_string() ? from_utf8(id.get_ref<const std::string&>()) : from_utf8(id.dump());
}

// Never rejects a note: a page that is no whole number counts as 0. Held notes pass through here
// without having been normalised in this run.
int page_of(const Json& note)
{
    return restore_value::whole_number_if(member(note, "page_index")).value_or(0);
}

using DuplicateKey = std::tuple<QString, QString, QString, int>;
using PlaceKey = std::tuple<QString, QString, int, std::string>;

// The text is part of the key, so a note that comes back under its old id with changed text is not
// a duplicate and is added beside the held one.
DuplicateKey duplicate_key(const Json& note)
{
    return {id_text(member(note, "id")), restore_value::member_text(note, "text"),
            restore_value::member_text(note, "pdf_path"), page_of(note)};
}

// The point takes part as JSON text. Notes whose point is null therefore match when text, PDF and
// page agree.
PlaceKey place_key(const Json& note)
{
    return {restore_value::member_text(note, "text"), restore_value::member_text(note, "pdf_path"), page_of(note),
            member(note, "point_model").dump()};
}

} // namespace

std::optional<ReviewNote> _normalize_review_note(const Json& raw, const QString& fallback_project)
{
    if (!raw.is_object())
        return std::nullopt;
    // Tested before the page index, so an entry without text is dropped quietly even if its page
    // is unreadable.
    QString text = trimmed_text(raw, "text");
    if (text.isEmpty())
        text = trimmed_text(raw, "note");
    if (text.isEmpty())
        return std::nullopt;

    int page = 0;
    // A missing or null page means page 0. Any other value that is not whole throws, and as
    // review_notes_from_document does not catch this, one such note fails the whole read.
    if (const Json* value = find_member(raw, "page_index"); value != nullptr && !value->is_null()) {
        const auto whole = restore_value::whole_number_if(*value);
        if (!whole)
            throw ReviewNotesError("Review note has an invalid page_index: " + value->dump());
        page = *whole;
    }

    ReviewNote out;
    const Json& id = member(raw, "id");
    // Null and the empty string count as no id. Any other value is stored with its JSON type
    // unchanged.
    if (id.is_null() || (id.is_string() && id.get_ref<const std::string&>().empty())) {
        out.note["id"] = to_json(generated_id(text));
        out.id_generated = true;
    } else {
        out.note["id"] = id;
    }
    out.note["text"] = to_json(text);
    // These defaults stand when the input has no target object, so a stored note always has a
    // kind, an id and a label.
    Json target = {{"kind", "page"}, {"id", nullptr}, {"label", ""}};
    if (const Json& raw_target = member(raw, "target"); raw_target.is_object()) {
        const QString kind = restore_value::member_text(raw_target, "kind");
        target["kind"] = to_json(kind.isEmpty() ? QStringLiteral("page") : kind);
        target["id"] = member(raw_target, "id");
        target["label"] = to_json(restore_value::member_text(raw_target, "label"));
    }
    out.note["target"] = std::move(target);
    out.note["pdf_path"] = to_json(restore_value::member_text(raw, "pdf_path"));
    out.note["page_index"] = page;
    out.note["point_model"] = note_point(raw);
    out.note["created_at"] = to_json(restore_value::member_text(raw, "created_at"));
    // A note's own project name goes before the one given for the whole file.
    QString source = restore_value::member_text(raw, "source_project");
    if (source.isEmpty())
        source = fallback_project;
    out.note["source_project"] = to_json(source);
    return out;
}

ReviewNotesRead review_notes_from_document(const Json& document)
{
    ReviewNotesRead read;
    const Json* notes = nullptr;
    QString project;
    if (document.is_array()) {
        notes = &document;
    } else if (document.is_object()) {
        const QString file_type = restore_value::member_text(document, "file_type").trimmed();
        const Json& review_notes = member(document, "review_notes");
        // A foreign file type is refused only if the document has no review_notes array, so
        // another kind of file that carries such an array is still read. Passing data() on its own
        // works because the constant is a string literal and ends in a zero byte.
        if (!file_type.isEmpty() && file_type != QLatin1String(REVIEW_NOTES_FILE_TYPE.data()) &&
            !review_notes.is_array()) {
            read.refused = true;
            return read;
        }
        notes = review_notes.is_array() ? &review_notes : find_member(document, "notes");
        // The first name that is not empty wins, in this order. A document that is a bare array
        // has no project name to offer.
        for (const char* key : {"project_name", "viewer_project_name", "project"}) {
            project = restore_value::member_text(document, key);
            if (!project.isEmpty())
                break;
        }
    } else {
        throw ReviewNotesError("Unsupported notes file format.");
    }
    if (notes == nullptr || !notes->is_array())
        throw ReviewNotesError("Notes file does not contain a notes list.");
    for (const Json& raw : *notes) {
        if (auto note = _normalize_review_note(raw, project))
            read.notes.push_back(std::move(*note));
    }
    return read;
}

ReviewNotesMerge merge_review_notes(const JsonList& held, const std::vector<ReviewNote>& incoming)
{
    ReviewNotesMerge merge;
    std::set<DuplicateKey> keys;
    std::set<PlaceKey> places;
    for (const Json& note : held) {
        if (!note.is_object())
            continue;
        // Held notes are copied unchanged, even where two of them are equal; duplicates are looked
        // for among the incoming ones.
        merge.notes.push_back(note);
        keys.insert(duplicate_key(note));
        places.insert(place_key(note));
    }
    for (const ReviewNote& note : incoming) {
        const DuplicateKey key = duplicate_key(note.note);
        const PlaceKey place = place_key(note.note);
        // An id made at this read says nothing about the note: it is known by where it stands.
        if (note.id_generated ? places.contains(place) : keys.contains(key)) {
            ++merge.skipped;
            continue;
        }
        // Both keys are recorded for each accepted note, so a repetition within the same incoming
        // list is skipped too.
        keys.insert(key);
        places.insert(place);
        merge.notes.push_back(note.note);
        ++merge.added;
    }
    return merge;
}

// Numbers run over the objects alone, so a skipped element leaves no gap. Page indexes start at 0
// and are shown from 1; the sum is made in 64 bits so that the largest int does not overflow.
QString review_notes_listing(const JsonList& notes)
{
    QStringList blocks;
    int index = 0;
    for (const Json& note : notes) {
        if (!note.is_object())
            continue;
        ++index;
        const Json& target = member(note, "target");
        QString title = restore_value::member_text(target, "label");
        if (title.isEmpty())
            title = restore_value::member_text(target, "kind");
        if (title.isEmpty())
            title = QStringLiteral("Page note");
        QString pdf = restore_value::member_text(note, "pdf_path");
        if (pdf.isEmpty())
            pdf = QStringLiteral("-");
        // Stays empty unless both coordinates are JSON numbers; otherwise 12 and 3.46 show as " @
        // 12.0, 3.5".
        QString point;
        const Json& model = member(note, "point_model");
        if (model.is_array() && model.size() >= 2 && model[0].is_number() && model[1].is_number())
            point = QStringLiteral(" @ %1, %2")
                        .arg(model[0].get<double>(), 0, 'f', 1)
                        .arg(model[1].get<double>(), 0, 'f', 1);
        // Joined piece by piece: a note's own text may hold "%1" and must come through as written.
        blocks.append(QString::number(index) + QStringLiteral(". ") + title + QStringLiteral("\n   PDF: ") + pdf +
                      QStringLiteral("  Page: ") + QString::number(static_cast<qint64>(page_of(note)) + 1) + point +
                      QStringLiteral("\n   Note: ") + restore_value::member_text(note, "text"));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace kelvoran
