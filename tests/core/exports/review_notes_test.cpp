// Review notes coming back from the viewer: one note read from objects of any shape, the notes of a
// file of either layout, refused files, the merge without duplicates and the list's text.

#include "kelvoran/exports/review_notes.h"

#include <gtest/gtest.h>

#include <string>

using namespace kelvoran;

namespace {

Json parse(const char* text)
{
    return Json::parse(text);
}

std::vector<ReviewNote> notes_of(const char* document)
{
    return review_notes_from_document(parse(document)).notes;
}

} // namespace

TEST(ReviewNotes, NormalisesEveryFieldFromObjectsOfAnyShape)
{
    struct Case
    {
        const char* raw;
        const char* expected_text;
        Json point;
        std::string kind;
        int page;
    };
    const std::vector<Case> cases{
        {R"({"id": 1, "text": "  Check  ", "point": [10, 20], "page_index": 2})", "Check", Json::array({10.0, 20.0}),
         "page", 2},
        {R"({"id": 2, "note": "From note", "point_model": ["3.5", 4]})", "From note", Json::array({3.5, 4.0}), "page", 0},
        {R"({"id": 3, "text": "Bad point", "point": [1e308, "x"]})", "Bad point", nullptr, "page", 0},
        {R"({"id": 4, "text": "List target", "target": [1, 2], "page_index": 1.9})", "List target", nullptr, "page", 1},
        {R"({"id": 5, "text": "Wall", "target": {"kind": "measurement", "id": 7, "label": "W1"}, "point": [1]})",
         "Wall", nullptr, "measurement", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto note = _normalize_review_note(parse(c.raw), QStringLiteral("Site"));
        ASSERT_TRUE(note.has_value());
        EXPECT_FALSE(note->id_generated);
        EXPECT_EQ(note->note["text"], c.expected_text);
        EXPECT_EQ(note->note["point_model"], c.point);
        EXPECT_EQ(note->note["target"]["kind"], c.kind);
        EXPECT_EQ(note->note["page_index"], c.page);
        EXPECT_EQ(note->note["source_project"], "Site");
    }
    // Keys in the kept order.
    const auto note = _normalize_review_note(parse(R"({"text": "x", "source_project": "Own"})"));
    ASSERT_TRUE(note);
    std::vector<std::string> keys;
    for (auto it = note->note.begin(); it != note->note.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "text", "target", "pdf_path", "page_index", "point_model",
                                              "created_at", "source_project"}));
    EXPECT_TRUE(note->id_generated);
    EXPECT_TRUE(QString::fromStdString(note->note["id"].get<std::string>()).startsWith("imported-"));
    EXPECT_EQ(note->note["source_project"], "Own");

    // Dropped: no object, no text.
    EXPECT_FALSE(_normalize_review_note(parse("[1]")));
    EXPECT_FALSE(_normalize_review_note(parse(R"({"text": "   ", "note": ""})")));
    // A page index that is not a whole number fails the whole import.
    EXPECT_THROW(_normalize_review_note(parse(R"({"text": "x", "page_index": "two"})")), ReviewNotesError);
    // A note of a megabyte keeps its text.
    const std::string big(1 << 20, 'n');
    const auto large = _normalize_review_note(Json{{"text", big}});
    ASSERT_TRUE(large);
    EXPECT_EQ(large->note["text"].get<std::string>().size(), big.size());
}

TEST(ReviewNotes, ReadsBothFileLayoutsAndRefusesOtherFiles)
{
    // A bare list: notes take their project from their own field only.
    auto array = notes_of(R"([{"id": 1, "text": "a"}, 5, {"text": ""}])");
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0].note["source_project"], "");
    // Notes under review_notes, the project from the object.
    auto object = notes_of(R"({"file_type": "morvalen_review_notes", "project_name": "P",
                                "review_notes": [{"id": 1, "text": "a"}]})");
    ASSERT_EQ(object.size(), 1u);
    EXPECT_EQ(object[0].note["source_project"], "P");
    // Or under notes, with viewer_project_name.
    auto notes = notes_of(R"({"viewer_project_name": "V", "notes": [{"id": 1, "text": "a"}, {"id": 2, "text": "b"}]})");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].note["source_project"], "V");
    // A viewer file is taken once the viewer added notes to it; without them it is refused.
    EXPECT_EQ(notes_of(R"({"file_type": "morvalen_viewer_project", "review_notes": []})").size(), 0u);
    EXPECT_FALSE(review_notes_from_document(parse(R"({"file_type": "morvalen_viewer_project", "review_notes": []})")).refused);
    EXPECT_TRUE(review_notes_from_document(parse(R"({"file_type": "morvalen_viewer_project", "notes": []})")).refused);
    // Format errors.
    EXPECT_THROW(review_notes_from_document(parse("12")), ReviewNotesError);
    EXPECT_THROW(review_notes_from_document(parse(R"({"notes": {"a": 1}})")), ReviewNotesError);
    EXPECT_THROW(review_notes_from_document(parse(R"({"review_notes": [{"text": "x", "page_index": [1]}]})")),
                 ReviewNotesError);
}

TEST(ReviewNotes, MergeSkipsDuplicatesWithAndWithoutIds)
{
    const auto first = notes_of(R"([{"id": 5, "text": "t", "pdf_path": "a.pdf", "page_index": 1},
                                    {"text": "loose", "pdf_path": "a.pdf", "point": [1, 2]}])");
    ReviewNotesMerge merged = merge_review_notes({Json("not a note")}, first);
    EXPECT_EQ(merged.added, 2);
    EXPECT_EQ(merged.skipped, 0);
    ASSERT_EQ(merged.notes.size(), 2u) << "entries that are no objects are dropped";

    // The same file again: the id 5 and "5" are one key; the id-less note, given a new id at this
    // read, is still the same note.
    const auto again = notes_of(R"([{"id": "5", "text": "t", "pdf_path": "a.pdf", "page_index": 1},
                                    {"text": "loose", "pdf_path": "a.pdf", "point": [1, 2]}])");
    ReviewNotesMerge second = merge_review_notes(merged.notes, again);
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.skipped, 2);
    EXPECT_EQ(second.notes.size(), 2u);

    // Whatever ids the two reads gave, and even when one read gave two notes the same id.
    Json held = again[1].note;
    held["id"] = "imported-1-1";
    ReviewNote fresh{again[1].note, true};
    fresh.note["id"] = "imported-2-2";
    EXPECT_EQ(merge_review_notes({held}, {fresh}).skipped, 1);
    ReviewNote elsewhere = fresh;
    elsewhere.note["id"] = "imported-1-1";
    elsewhere.note["point_model"] = Json::array({7.0, 7.0});
    EXPECT_EQ(merge_review_notes({held}, {elsewhere}).added, 1);

    // Another point or page is another note; a note with its own id is kept by its id.
    const auto other = notes_of(R"([{"text": "loose", "pdf_path": "a.pdf", "point": [1, 3]},
                                    {"text": "loose", "pdf_path": "a.pdf", "page_index": 2, "point": [1, 2]},
                                    {"id": 9, "text": "loose", "pdf_path": "a.pdf", "point": [1, 2]}])");
    ReviewNotesMerge third = merge_review_notes(second.notes, other);
    EXPECT_EQ(third.added, 3);
    EXPECT_EQ(third.skipped, 0);
}

TEST(ReviewNotes, ListingHasThreeLinesPerNote)
{
    const auto notes = notes_of(R"([{"id": 1, "text": "Fix %1 here", "pdf_path": "plan.pdf", "page_index": 2,
                                     "point": [10, 20.26], "target": {"kind": "measurement", "label": "Wall A"}},
                                    {"id": 2, "text": "Page wide", "target": {"kind": ""}}])");
    JsonList list;
    for (const ReviewNote& note : notes)
        list.push_back(note.note);
    EXPECT_EQ(review_notes_listing(list).toStdString(),
              "1. Wall A\n   PDF: plan.pdf  Page: 3 @ 10.0, 20.3\n   Note: Fix %1 here\n\n"
              "2. page\n   PDF: -  Page: 1\n   Note: Page wide");
}
