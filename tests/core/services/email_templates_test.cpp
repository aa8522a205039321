/*
 * Checks reading and writing of the JSON files that hold email and signature templates, and the
 * lookup of a template by name. Each test works on files in its own temporary directory, either
 * putting raw bytes there and loading them or saving rows and inspecting the bytes that result.
 * Loading accepts a bare array or an object with a "templates" list, while saving writes the
 * object form.
 */
#include "kelvoran/services/email_templates.h"

#include "kelvoran/base/json_io.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kelvoran::Json;
using namespace kelvoran::services;

// GoogleTest makes a new fixture object for each test, so the directory starts empty and goes away
// with its files when the test ends.
class TemplatesFile : public ::testing::Test
{
protected:
    QString path() const { return dir_.filePath("Morvalen_email_templates.json"); }
    // ASSERT_TRUE returns from the enclosing function on failure, which is why this helper has to
    // return void.
    void write(const QByteArray& bytes) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray bytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Keeps the order of the rows, so comparing the result checks the sorting along with the
    // names.
    static QStringList names(const std::vector<Json>& rows)
    {
        QStringList out;
        for (const Json& row : rows)
            out << kelvoran::json_string(row, "name");
        return out;
    }

    QTemporaryDir dir_;
};

TEST_F(TemplatesFile, FilesOfAnyShapeReadAsTheirNamedObjectRowsSortedByName)
{
    struct Case
    {
        const char* what;
        QByteArray file;
        QStringList names;
    };
    // Anything unreadable or of the wrong shape gives no rows instead of an error. Names are
    // trimmed and sorted without regard to case: "b", "A" becomes "A", "b", and " Zeta " becomes
    // "Zeta". Rows that are not objects, or whose name is blank, null or absent, are left out.
    const std::vector<Case> cases = {
        {"missing file", {}, {}},
        {"not JSON", "{\"templates\": [", {}},
        {"a number", "42", {}},
        {"object without templates", R"({"other": []})", {}},
        {"templates not a list", R"({"templates": {"name": "a"}})", {}},
        {"bare array", R"([{"name": "b"}, {"name": "A"}])", {"A", "b"}},
        {"rows of every kind", R"({"templates": [1, null, "x", [], {"name": "  "}, {"name": null},
            {"subject": "no name"}, {"name": " Zeta "}, {"name": "alpha"}]})",
         {"alpha", "Zeta"}},
        {"equal names keep their order and both stay", R"([{"name": "Bid", "body": "1"},
            {"name": "bid", "body": "2"}, {"name": "Ask"}])",
         {"Ask", "Bid", "bid"}},
        {"invalid UTF-8", "[{\"name\": \"a\xff\"}]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's file has to go first, because a null byte array means no file is
        // written and the loader must find none.
        QFile::remove(path());
        if (!c.file.isNull())
            write(c.file);
        const std::vector<Json> rows = _load_email_templates(path());
        EXPECT_EQ(names(rows), c.names);
    }
}

TEST_F(TemplatesFile, RowsReadAsTextsOfTheirTableInOrder)
{
    // The row comes back with a fixed set of keys in a fixed order: 5 turns into "5", true into
    // "true", null into "", and the unknown key disappears.
    write(R"([{"body": 5, "extra": "dropped", "name": " Bid ", "subject": null, "bid_package_name": true}])");
    const std::vector<Json> rows = _load_email_templates(path());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(kelvoran::dump_json(rows[0], -1),
              R"({"name":"Bid","subject":"","bid_package_name":"true","body":"5"})");
}

TEST_F(TemplatesFile, WritingDropsBlankAndRepeatedNamesAndKeepsTheFirstSorted)
{
    // After trimming and ignoring case " Walls " equals "walls", so the earlier row wins and its
    // body stays "first". With the non-object and the blank name gone too, six rows become three.
    const std::vector<Json> rows = {
        Json::object({{"name", "walls"}, {"body", "first"}}),
        Json("not a row"),
        Json::object({{"name", "   "}, {"body", "blank"}}),
        Json::object({{"name", " Walls "}, {"body", "second"}}),
        Json::object({{"name", "Ärkel"}, {"subject", "S"}, {"unknown", 1}}),
        Json::object({{"name", "Bid"}, {"bid_package_name", "Package {project_name}"}}),
    };
    _save_email_templates(rows, path());
    const Json file = kelvoran::parse_json(bytes().toStdString());
    ASSERT_TRUE(file.is_object());
    ASSERT_TRUE(file["templates"].is_array());
    EXPECT_EQ(names(file["templates"].get<std::vector<Json>>()), (QStringList{"Bid", "walls", "Ärkel"}));
    EXPECT_EQ(file["templates"][1]["body"], "first");
    EXPECT_EQ(kelvoran::dump_json(file["templates"][0], -1),
              R"({"name":"Bid","subject":"","bid_package_name":"Package {project_name}","body":""})");
    EXPECT_TRUE(bytes().contains("Ärkel")) << "non-ASCII is written as it is";
    EXPECT_TRUE(bytes().contains("\n  \"templates\"")) << "indented by two";
}

TEST_F(TemplatesFile, ABareArrayBecomesTheObjectLayoutOnTheNextWrite)
{
    write(R"([{"name": "Old", "subject": "S", "body": "B"}])");
    std::vector<Json> rows = _load_email_templates(path());
    rows.push_back(Json::object({{"name", "New"}}));
    _save_email_templates(rows, path());
    const Json file = kelvoran::parse_json(bytes().toStdString());
    ASSERT_TRUE(file.is_object());
    EXPECT_EQ(names(_load_email_templates(path())), (QStringList{"New", "Old"}));
    EXPECT_EQ(file["templates"][1]["subject"], "S");
}

TEST_F(TemplatesFile, SignatureRowsKeepTheirOwnKeys)
{
    const QString sig = dir_.filePath("Morvalen_signature_templates.json");
    _save_signature_templates({Json::object({{"name", "Logo"}, {"text", "Regards"}, {"image_width", "180"}})},
                              sig);
    const std::vector<Json> rows = _load_signature_templates(sig);
    ASSERT_EQ(rows.size(), 1u);
    // Keys the saved row lacked are filled with empty texts, and the width stays a text.
    EXPECT_EQ(kelvoran::dump_json(rows[0], -1), R"({"name":"Logo","text":"Regards","image_name":"",)"
                                                R"("image_mime":"","image_data":"","image_width":"180"})");
}

TEST_F(TemplatesFile, FindingANameIgnoresCaseAndBlanks)
{
    const std::vector<Json> rows = {Json::object({{"name", "Ask"}}), Json::object({{"name", "Bid"}})};
    // The result is the index of the row, or -1 when none matches. The whole name has to match:
    // "Bi" does not find "Bid".
    EXPECT_EQ(find_template_row(rows, " bid "), 1);
    EXPECT_EQ(find_template_row(rows, "ASK"), 0);
    EXPECT_EQ(find_template_row(rows, "Bi"), -1);
}

TEST_F(TemplatesFile, AWriteThatCannotLandIsPassedOn)
{
    // A file stands where the folder would have to be made.
    write("plain file");
    EXPECT_ANY_THROW(_save_email_templates({Json::object({{"name", "a"}})}, path() + "/t.json"));
    EXPECT_EQ(bytes(), "plain file");
}

} // namespace
