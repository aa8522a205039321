/*
 * Checks the two stores for reusable quotes: the saved quotes kept inside a quote's own state, and
 * the named templates kept in a JSON file. A saved quote is made by _current_quote_snapshot, put
 * in the list by store_saved_quote and brought back by _load_project_quote, with its rows. A
 * template goes through quote_template_of and apply_quote_template and carries only appearance
 * settings and the logo. The steps within a test build on each other, so their order and the list
 * indexes matter.
 */
#include "kelvoran/quotes/quote_library.h"
#include "kelvoran/quotes/quote_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvoran::testing {
namespace {

using namespace kelvoran::quotes;

Json json(const char* text)
{
    return Json::parse(text);
}

// One row counts: 2 times 10 is 20.00, which the label shows without the 20.5 percent VAT. The 5
// in saved_quotes is no saved quote but keeps index 0, so the first real one is at index 1.
Json quote_with_rows()
{
    Json state = json(R"({"settings": {"client": "Mari", "vat_percent": 20.5},
                          "logo": {"name": "logo.png", "data": "iVBORw0KGgo="},
                          "rows": [{"row_type": "item", "qty": 2, "material_unit": 10},
                                   {"row_type": "item", "qty": 1, "material_unit": 99, "include": false},
                                   {"row_type": "heading", "code": "1"}],
                          "saved_quotes": [5]})");
    return state;
}

TEST(SavedQuotes, SaveReplaceDuplicateLoad)
{
    Json state = quote_with_rows();
    // A fixed time makes the saved_at text predictable.
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    store_saved_quote(state, _current_quote_snapshot(state, "Offer", at), false);
    store_saved_quote(state, _current_quote_snapshot(state, "offer", at), false);
    EXPECT_EQ(saved_quote_count(state), 2) << "letter case tells Offer and offer apart";
    EXPECT_EQ(state["saved_quotes"].size(), 3u) << "an entry that is no map stays";
    EXPECT_EQ(_quote_snapshot_label(state["saved_quotes"][1]), "Offer   total 20.00   2026-03-04T05:06:07")
        << "only included item rows count";

    // Replacing keeps the place and takes the newer snapshot.
    state["rows"][0]["qty"] = 3;
    const QDateTime later = at.addSecs(60);
    // The later steps use index 1 directly. The lookup counts the entry that is no map and does
    // not stop at "offer", which differs in letter case.
    ASSERT_EQ(find_saved_quote(state, "Offer"), std::optional<std::size_t>(1));
    store_saved_quote(state, _current_quote_snapshot(state, "Offer", later), true);
    EXPECT_EQ(saved_quote_count(state), 2);
    EXPECT_EQ(json_string(state["saved_quotes"][1], "saved_at"), "2026-03-04T05:07:07");
    EXPECT_EQ(state["saved_quotes"][1]["rows"][0]["qty"], 3);

    // The new name is trimmed before it is stored, so both calls produce the same name, and both
    // copies are kept.
    duplicate_saved_quote(state, 1, " Offer copy ", later);
    duplicate_saved_quote(state, 1, "Offer copy", later);
    EXPECT_EQ(saved_quote_count(state), 4) << "a duplicate replaces nothing";
    EXPECT_EQ(json_string(state["saved_quotes"][3], "name"), "Offer copy");

    // A snapshot of a quote whose fields were never edited shows its name as the title.
    Json fresh = json(R"({"settings": {}, "rows": [{"row_type": "item"}], "logo": null, "saved_quotes": []})");
    const Json untitled = _current_quote_snapshot(fresh, "Kitchen");
    _load_project_quote(state, untitled);
    EXPECT_EQ(json_string(state["settings"], "title"), "Kitchen");
    EXPECT_TRUE(state["logo"].is_null());
    EXPECT_EQ(state["rows"].size(), 1u);
    EXPECT_EQ(saved_quote_count(state), 4) << "saved quotes stay";
    // Settings that are no map and rows that are no list are replaced by defaults, so a damaged
    // snapshot still leaves a usable state.
    _load_project_quote(state, json(R"({"settings": 5, "rows": "x"})"));
    EXPECT_EQ(json_string(state["settings"], "title"), "Price offer");
    EXPECT_TRUE(state["rows"].is_array());
}

TEST(QuoteTemplates, FileShapesAndWrites)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Morvalen_quote_templates.json");
    // The file is closed when the lambda ends, so the bytes are on disk before the next load. A
    // failed ASSERT leaves only the lambda, not the test.
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    EXPECT_TRUE(_load_quote_templates(path).empty()) << "a missing file";
    // A missing file and a damaged one both load as empty. Only this check tells them apart, so a
    // caller can avoid treating damaged templates as none.
    EXPECT_FALSE(is_unreadable_templates_file(path));
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray("[1, 2]"), QByteArray(R"({"templates": [1]})")}) {
        write(bad);
        EXPECT_TRUE(_load_quote_templates(path).empty()) << bad.constData();
        EXPECT_TRUE(is_unreadable_templates_file(path)) << bad.constData();
    }
    write(R"({"Plain": {"settings": {"title": "T"}, "logo": null}})");
    QuoteTemplates bare = _load_quote_templates(path);
    ASSERT_EQ(bare.size(), 1u) << "a bare map of names";
    EXPECT_FALSE(is_unreadable_templates_file(path));

    // An extreme name, to show that the length of a key is not cut on the way to the file and
    // back.
    const QString long_name(10000, QChar(u'x'));
    bare[QString::fromUtf8("Pakkumine – Õismäe")] = quote_template_of(json(R"({"title": "Ö"})"), nullptr);
    bare[long_name] = quote_template_of(Json::object(), nullptr);
    _save_quote_templates(path, bare);
    // No temporary file may remain beside the target after a successful save.
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    const QuoteTemplates back = _load_quote_templates(path);
    EXPECT_EQ(back.size(), 3u);
    EXPECT_EQ(back.count(QString::fromUtf8("Pakkumine – Õismäe")), 1u);
    EXPECT_EQ(back.count(long_name), 1u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("\"templates\"")) << "written back in the templates form";
    EXPECT_TRUE(bytes.contains(QString::fromUtf8("Õismäe").toUtf8())) << "non-ASCII kept";

    // A folder where the file should be: the write fails and nothing is lost.
    const QString blocked = dir.filePath("blocked.json");
    // A folder at the target path makes the save fail on purpose; the error must reach the caller
    // as an exception.
    ASSERT_TRUE(QDir().mkpath(blocked));
    EXPECT_THROW(_save_quote_templates(blocked, back), std::exception);
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

TEST(QuoteTemplates, TemplateCarriesTheLookOnly)
{
    Json state = quote_with_rows();
    state["settings"]["title"] = "Offer";
    state["settings"]["offer_no"] = "17";
    state["settings"]["date"] = "2026-01-01";
    state["settings"]["heading_bg_levels"] = json(R"({"1": "#010101"})");
    const Json with_logo = quote_template_of(state["settings"], state["logo"]);
    // Of the six settings, the three that belong to one customer or offer stay behind.
    EXPECT_EQ(with_logo["settings"].size(), 3u) << "title, VAT and heading colours; no client, number or date";
    EXPECT_EQ(with_logo["logo"]["name"], "logo.png");

    Json other = json(R"({"settings": {"client": "Jaan", "date": "2025-05-05", "title": "Old"},
                          "rows": [{"row_type": "item"}]})");
    // Applying overwrites the settings that the template holds and leaves the rest, so the client,
    // the date and the rows of the other quote survive.
    ASSERT_TRUE(apply_quote_template(other, with_logo));
    EXPECT_EQ(other["settings"]["title"], "Offer");
    EXPECT_EQ(other["settings"]["vat_percent"], 20.5);
    EXPECT_EQ(other["settings"]["client"], "Jaan");
    EXPECT_EQ(other["settings"]["date"], "2025-05-05");
    EXPECT_EQ(other["rows"].size(), 1u);
    EXPECT_EQ(other["logo"]["name"], "logo.png") << "the logo brought along";

    const Json without_logo = quote_template_of(json(R"({"title": "Plain"})"), nullptr);
    ASSERT_TRUE(apply_quote_template(other, without_logo));
    EXPECT_TRUE(other["logo"].is_null()) << "a template without a logo removes it";
    // A template that is no map is refused with false and changes nothing, so the title from the
    // previous template is still there.
    EXPECT_FALSE(apply_quote_template(other, Json::array()));
    EXPECT_EQ(other["settings"]["title"], "Plain");
}

} // namespace
} // namespace kelvoran::testing
