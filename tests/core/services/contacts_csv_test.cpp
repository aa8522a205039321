/*
 * Sends address books through the contacts CSV writer and back through the importer, then feeds
 * the importer files of many shapes. The import adds to the book it is given and returns counts of
 * added and skipped rows; a file that is no contacts list ends in an exception instead. Some tests
 * hand decoded text straight to the importer, others go through files in a temporary folder.
 * Results are compared either as whole groups or as the flat rows that flatten makes of them.
 */
#include "kelvoran/services/contacts_csv.h"

#include "kelvoran/base/csv.h"
#include "kelvoran/pdf/pdf_writer.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kelvoran::ContactEntry;
using kelvoran::ContactGroup;
using namespace kelvoran::services;

// "group|company|first|last|email|phone|notes" per contact, in order.
QStringList flatten(const std::vector<ContactGroup>& groups)
{
    // A group without contacts leaves no row here, so tests that care about empty groups compare
    // the vectors themselves.
    QStringList out;
    for (const ContactGroup& g : groups)
        for (const ContactEntry& c : g.contacts)
            out << QStringList{g.name, c.company, c.first_name, c.last_name, c.email, c.phone, c.notes}.join(
                u'|');
    return out;
}

// Three contacts in all, with a comma, quotes and a line break among the values, an empty group at
// index 1, and two group names that differ by case alone. The tests below rely on that count and
// on that index.
std::vector<ContactGroup> sample_book()
{
    return {
        ContactGroup{
            "Roofing",
            {ContactEntry{"Katus, OÜ", "Mari", "Maasikas", "mari@katus.ee", "+372 5555", "says \"hi\""},
             ContactEntry{"", "", "", "only@mail.ee", "", "line one\nline two"}}},
        ContactGroup{"Empty", {}},
        ContactGroup{"roofing", {ContactEntry{"Small roofs", "Jüri", "", "juri@roofs.ee", "", ""}}},
    };
}

TEST(ContactsCsv, WritesQuotedFieldsOnlyWhereNeededAndReadsBackInOrder)
{
    const QByteArray bytes = contacts_csv_bytes(sample_book());
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    // The split also cuts the quoted note "line one\nline two", so pieces after that point are not
    // whole records; the checks use the header and the first record. Splitting at LF leaves the CR
    // at the end of each.
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "group,company,first_name,last_name,email,phone,notes\r");
    // A comma or a quote mark in the value brings quotes, and inner quote marks are doubled; the
    // blank in the phone number brings none.
    EXPECT_EQ(lines[1], "Roofing,\"Katus, OÜ\",Mari,Maasikas,mari@katus.ee,+372 5555,\"says \"\"hi\"\"\"\r");
    EXPECT_TRUE(bytes.endsWith("Small roofs,Jüri,,juri@roofs.ee,,\r\n"));

    // Into an address book without groups: every group that has contacts comes back, in order,
    // "Roofing" and "roofing" apart.
    std::vector<ContactGroup> back;
    EXPECT_EQ(import_contacts_csv_text(back, kelvoran::decode_csv_bytes(bytes)).added, 3);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "Roofing");
    EXPECT_EQ(back[1].name, "roofing");
    std::vector<ContactGroup> expected = sample_book();
    // A group without contacts has no row in the CSV and cannot come back, so index 1 leaves the
    // expected book.
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(back, expected);

    // Twice doubles.
    EXPECT_EQ(import_contacts_csv_text(back, kelvoran::decode_csv_bytes(bytes)).added, 3);
    // The import does not look for duplicates: "Roofing" goes from 2 contacts to 4 under the same
    // group.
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
    // The expected rows follow the order of the groups in the book, not of the lines in the file:
    // "Lower" is read first but listed last. The split literals are needed because a hex escape
    // takes in following hex digits, such as the "e" of "email" or the "cd" after \xFF.
    const std::vector<Case> cases = {
        {"byte-order mark and columns in another order, unknown column ignored",
         "\xEF\xBB\xBF"
         "email,extra,group,first_name\r\na@b.ee,x,Roofing,Ann\r\n",
         {"Roofing||Ann||a@b.ee||"}},
        {"blank group goes to Imported; values are not trimmed",
         "group,email,company\n  ,  a@b.ee ,Co\n",
         {"Imported|Co|||  a@b.ee ||"}},
        {"group name trimmed, exact case picks the second group",
         "group,first_name,email\n roofing ,Lower,l@x.ee\nRoofing,Upper,u@x.ee\n",
         {"Roofing||Old||||", "Roofing||Upper||u@x.ee||", "roofing||Lower||l@x.ee||"}},
        {"quoted line break and missing cells",
         "group,notes,email\nG,\"two\r\nlines\",t@x.ee\nG,,g@x.ee\n",
         {"G||||t@x.ee||two\r\nlines", "G||||g@x.ee||"}},
        {"invalid UTF-8 keeps the rest of the value",
         "group,company,email\nG,ab\xFF"
         "cd,a@b.ee\n",
         {QStringLiteral("G|ab\uFFFDcd|||a@b.ee||")}},
        {"header only", "group,company,email\r\n", {}},
    };
    for (const Case& c : cases) {
        // Both spellings exist beforehand, so a match that ignored case would put contacts into
        // the wrong group.
        std::vector<ContactGroup> book{ContactGroup{"Roofing", {ContactEntry{"", "Old", "", "", "", ""}}},
                                       ContactGroup{"roofing", {}}};
        const int before = static_cast<int>(flatten(book).size());
        const int added = import_contacts_csv_text(book, kelvoran::decode_csv_bytes(c.bytes)).added;
        QStringList rows = flatten(book);
        // The contact that was there from the start is taken out of both lists, so a case may name
        // it or leave it out.
        rows.removeAll(QStringLiteral("Roofing||Old||||"));
        QStringList expected = c.rows;
        expected.removeAll(QStringLiteral("Roofing||Old||||"));
        EXPECT_EQ(rows, expected) << c.what;
        EXPECT_EQ(added, static_cast<int>(flatten(book).size()) - before) << c.what;
        // Imported contacts go behind those the group already had.
        EXPECT_EQ(book[0].contacts.front().first_name, "Old") << c.what;
    }
}

TEST(ContactsCsv, ALongRowAndManyRowsKeepEveryValue)
{
    QStringList header = kelvoran::services::contacts_csv_columns();
    // Far more cells than the header has columns; the cells past the seventh belong to no column.
    // Index 0 is the group and index 4 the email.
    QStringList cells(10'000, QStringLiteral("filler"));
    cells[0] = "Wide";
    cells[4] = "wide@row.ee";
    QString text = header.join(u',') + "\n" + cells.join(u',') + "\n";
    // 2,000 is 285 times 7 plus 5, so G0 to G4 get 286 contacts, and G5 and G6 get 285. With
    // "Wide" in front that makes 8 groups; the last row of G1 is i = 1996.
    for (int i = 0; i < 2'000; ++i)
        text += QStringLiteral("G%1,,,,c%2@x.ee,,\n").arg(i % 7).arg(i);
    std::vector<ContactGroup> book;
    EXPECT_EQ(import_contacts_csv_text(book, text).added, 2'001);
    ASSERT_EQ(book.size(), 8u);
    EXPECT_EQ(book[0].contacts.front().email, "wide@row.ee");
    EXPECT_EQ(book[0].contacts.front().notes, "filler");
    EXPECT_EQ(book[1].name, "G0");
    EXPECT_EQ(book[1].contacts.size(), 286u);
    EXPECT_EQ(book[2].contacts.back().email, "c1996@x.ee");
}

QByteArray test_data_file(const char* relative)
{
    QFile file(QDir(QStringLiteral(MORVALEN_TEST_DATA_DIR)).filePath(QString::fromUtf8(relative)));
    // An ASSERT cannot be used in a function that returns a value. After a failure here the result
    // is empty, which the caller checks for.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
    return file.readAll();
}

// Files of another kind picked by mistake (or damaged) become no contacts: the import refuses them,
// naming the file, and the address book stays as it was.
TEST(ContactsCsv, FilesThatAreNoContactsListAreRefusedAndChangeNothing)
{
    QByteArray random(1 << 20, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run. The size is a multiple of 4, so the 32-bit
    // fill leaves no byte uninitialized.
    QRandomGenerator generator(81);
    generator.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    struct Case
    {
        const char* what;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"random bytes", random},
        {"a workbook", test_data_file("procurement/returned_offer_saved_by_libreoffice.xlsx")},
        {"a project file", test_data_file("project_all_sections.morv")},
        {"a PDF", kelvoran::write_simple_pdf({kelvoran::PdfPageSpec{}})},
        {"semicolons", "group;company;email\nRoofing;Co;a@b.ee\n"},
        {"a header without an address column", "group,company,first_name\nG,Co,Ann\n"},
        {"an empty file", ""},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty file is refused too, so test data that failed to load would otherwise pass for
        // the wrong reason.
        ASSERT_TRUE(!c.bytes.isEmpty() || std::string_view(c.what) == "an empty file");
        const QString path = dir.filePath(QStringLiteral("contacts.csv"));
        QFile file(path);
        // All cases share one path; truncating keeps the tail of a longer earlier case out of a
        // shorter one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        std::vector<ContactGroup> book = sample_book();
        try {
            const ContactsCsvImport imported = import_contacts_csv(book, path);
            // Reached when nothing was thrown, which means that the file was accepted.
            ADD_FAILURE() << imported.added << " added, " << imported.skipped << " skipped";
        } catch (const ContactsCsvRefused& refused) {
            EXPECT_EQ(QString::fromUtf8(refused.what()),
                      path + " is not a contacts CSV file: its first row does not name the columns group, "
                             "company, first_name, last_name, email, phone, notes.");
        }
        EXPECT_EQ(book, sample_book());
    }
}

// A row is kept only with an address the contact form and the sending take; the others are counted.
TEST(ContactsCsv, RowsWithoutAValidAddressAreSkippedAndCounted)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QStringList rows;
        int skipped;
    };
    // The unclosed quote swallows the row of "I" as well, yet counts as one skipped row, "H",
    // which then has no email cell. In the second case a line break anywhere in the address drops
    // the row, even at its end. In the third, "F" ends before the email column and counts like a
    // blank address.
    const std::vector<Case> cases = {
        {"an unclosed quote takes the rest of the file into one field",
         "group,company,email\nG,Co,a@b.ee\nH,\"Open quote,h@b.ee\nI,Co,i@b.ee\n",
         {"G|Co|||a@b.ee||"},
         1},
        {"CR LF inside and at the end of an address",
         "group,email\r\nG,\"a@b.ee\r\n\"\r\nG,\"x@y.ee\r\nBcc: z@w.ee\"\r\nG,\"c@d.ee\rx\"\r\nG,ok@b.ee\r\n",
         {"G||||ok@b.ee||"},
         3},
        {"no address, a blank one, no at sign, two at signs, a blank inside, a missing cell",
         "group,first_name,email\nG,A,\nG,B,   \nG,C,name.example.ee\nG,D,a@b@c.ee\nG,E,a "
         "b@c.ee\nG,F\nG,H,h@c.ee\n",
         {"G||H||h@c.ee||"},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ContactGroup> book;
        const ContactsCsvImport imported =
            import_contacts_csv_text(book, kelvoran::decode_csv_bytes(c.bytes));
        EXPECT_EQ(flatten(book), c.rows);
        EXPECT_EQ(imported.added, c.rows.size());
        EXPECT_EQ(imported.skipped, c.skipped);
    }
}

TEST(ContactsCsv, FilesAreWrittenIntoNewFoldersAndFailuresSayWhy)
{
    QTemporaryDir dir;
    // Neither "new" nor "folder" exists yet, so the write has to create both.
    const QString path = dir.filePath("new/folder/book.csv");
    write_contacts_csv(sample_book(), path);
    std::vector<ContactGroup> back;
    EXPECT_EQ(import_contacts_csv(back, path).added, 3);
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
        // The message has to name the file that could not be written.
        EXPECT_NE(std::string(e.what()).find("taken.csv"), std::string::npos) << e.what();
    }
}

} // namespace
