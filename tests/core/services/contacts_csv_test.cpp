#include "kelvoran/services/contacts_csv.h"

#include "kelvoran/base/csv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kelvoran::ContactEntry;
using kelvoran::ContactGroup;
using namespace kelvoran::services;

// "group|company|first|last|email|phone|notes" per contact, in order.
QStringList flatten(const std::vector<ContactGroup>& groups)
{
    QStringList out;
    for (const ContactGroup& g : groups)
        for (const ContactEntry& c : g.contacts)
            out << QStringList{g.name, c.company, c.first_name, c.last_name, c.email, c.phone, c.notes}.join(u'|');
    return out;
}

std::vector<ContactGroup> sample_book()
{
    return {
        ContactGroup{"Roofing",
                     {ContactEntry{"Katus, OÜ", "Mari", "Maasikas", "mari@katus.ee", "+372 5555", "says \"hi\""},
                      ContactEntry{"", "", "", "only@mail.ee", "", "line one\nline two"}}},
        ContactGroup{"Empty", {}},
        ContactGroup{"roofing", {ContactEntry{"Small roofs", "Jüri", "", "", "", ""}}},
    };
}

TEST(ContactsCsv, WritesQuotedFieldsOnlyWhereNeededAndReadsBackInOrder)
{
    const QByteArray bytes = contacts_csv_bytes(sample_book());
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "group,company,first_name,last_name,email,phone,notes\r");
    EXPECT_EQ(lines[1], "Roofing,\"Katus, OÜ\",Mari,Maasikas,mari@katus.ee,+372 5555,\"says \"\"hi\"\"\"\r");
    EXPECT_TRUE(bytes.endsWith("Small roofs,Jüri,,,,\r\n"));

    // Into an address book without groups: every group that has contacts comes back, in order,
    // "Roofing" and "roofing" apart.
    std::vector<ContactGroup> back;
    EXPECT_EQ(import_contacts_csv_text(back, kelvoran::decode_csv_bytes(bytes)), 3);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "Roofing");
    EXPECT_EQ(back[1].name, "roofing");
    std::vector<ContactGroup> expected = sample_book();
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(back, expected);

    // Twice doubles.
    EXPECT_EQ(import_contacts_csv_text(back, kelvoran::decode_csv_bytes(bytes)), 3);
    EXPECT_EQ(back[0].contacts.size(), 4u);
    EXPECT_EQ(back.size(), 2u);
}

TEST(ContactsCsv, ReadsTheShapesOfFilesUsersBring)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QStringList rows;
    };
    const std::vector<Case> cases = {
        {"byte-order mark and columns in another order, unknown column ignored",
         "\xEF\xBB\xBF" "email,extra,group,first_name\r\na@b.ee,x,Roofing,Ann\r\n",
         {"Roofing||Ann||a@b.ee||"}},
        {"blank group goes to Imported; values are not trimmed",
         "group,email,company\n  ,  a@b.ee ,Co\n",
         {"Imported|Co|||  a@b.ee ||"}},
        {"group name trimmed, exact case picks the second group",
         "group,first_name\n roofing ,Lower\nRoofing,Upper\n",
         {"Roofing||Old||||", "Roofing||Upper||||", "roofing||Lower||||"}},
        {"semicolons: no group or email column, empty contacts in Imported",
         "group;company;email\nRoofing;Co;a@b.ee\nX;Y;z@b.ee\n",
         {"Roofing||Old||||", "Imported||||||", "Imported||||||"}},
        {"quoted line break and missing cells",
         "group,notes,email\nG,\"two\r\nlines\"\nG\n",
         {"G||||||two\r\nlines", "G||||||"}},
        {"invalid UTF-8 keeps the rest of the value",
         "group,company\nG,ab\xFF" "cd\n",
         {QStringLiteral("G|ab\uFFFDcd|||||")}},
        {"header only", "group,company\r\n", {}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<ContactGroup> book{ContactGroup{"Roofing", {ContactEntry{"", "Old", "", "", "", ""}}},
                                       ContactGroup{"roofing", {}}};
        const int before = static_cast<int>(flatten(book).size());
        const int added = import_contacts_csv_text(book, kelvoran::decode_csv_bytes(c.bytes));
        QStringList rows = flatten(book);
        rows.removeAll(QStringLiteral("Roofing||Old||||"));
        QStringList expected = c.rows;
        expected.removeAll(QStringLiteral("Roofing||Old||||"));
        EXPECT_EQ(rows, expected) << c.what;
        EXPECT_EQ(added, static_cast<int>(flatten(book).size()) - before) << c.what;
        EXPECT_EQ(book[0].contacts.front().first_name, "Old") << c.what;
    }
}

TEST(ContactsCsv, ALongRowAndManyRowsKeepEveryValue)
{
    QStringList header = kelvoran::services::contacts_csv_columns();
    QStringList cells(10'000, QStringLiteral("filler"));
    cells[0] = "Wide";
    cells[4] = "wide@row.ee";
    QString text = header.join(u',') + "\n" + cells.join(u',') + "\n";
    for (int i = 0; i < 2'000; ++i)
        text += QStringLiteral("G%1,,,,c%2@x.ee,,\n").arg(i % 7).arg(i);
    std::vector<ContactGroup> book;
    EXPECT_EQ(import_contacts_csv_text(book, text), 2'001);
    ASSERT_EQ(book.size(), 8u);
    EXPECT_EQ(book[0].contacts.front().email, "wide@row.ee");
    EXPECT_EQ(book[0].contacts.front().notes, "filler");
    EXPECT_EQ(book[1].name, "G0");
    EXPECT_EQ(book[1].contacts.size(), 286u);
    EXPECT_EQ(book[2].contacts.back().email, "c1996@x.ee");
}

TEST(ContactsCsv, FilesAreWrittenIntoNewFoldersAndFailuresSayWhy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new/folder/book.csv");
    write_contacts_csv(sample_book(), path);
    std::vector<ContactGroup> back;
    EXPECT_EQ(import_contacts_csv(back, path), 3);
    EXPECT_EQ(flatten(back).size(), 3);

    std::vector<ContactGroup> untouched = sample_book();
    EXPECT_THROW(import_contacts_csv(untouched, dir.filePath("missing.csv")), std::runtime_error);
    EXPECT_EQ(untouched, sample_book());
    // A folder where the file should be cannot be written.
    QDir().mkpath(dir.filePath("taken.csv"));
    try {
        write_contacts_csv(sample_book(), dir.filePath("taken.csv"));
        FAIL() << "writing over a folder succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("taken.csv"), std::string::npos) << e.what();
    }
}

} // namespace
