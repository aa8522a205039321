// The PDF registry: keys, adding with the prefix rules and duplicates, reopening from bytes,
// deleting with what goes along, and renaming.

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <limits>
#include <type_traits>
#include <utility>

using namespace kelvoran;

namespace {

// The registry's whole-map readers hand out copies. A write through one would change nothing and be
// lost, so they are const and such a write does not compile; changes go through the setters.
static_assert(std::is_const_v<decltype(std::declval<const PdfState&>().scales())>);
static_assert(std::is_const_v<decltype(std::declval<const PdfState&>().rotations())>);
static_assert(std::is_const_v<decltype(std::declval<const PdfState&>().display_names())>);

// The specs are default-built, so PDFs from this helper differ in their page count alone; a test
// that needs different bytes, and so a different key, asks for another number. The count must not
// be negative: the cast would turn -1 into a huge size and the vector would throw.
QByteArray pdf_with_pages(int pages)
{
    std::vector<PdfPageSpec> specs(static_cast<std::size_t>(pages));
    return write_simple_pdf(specs);
}

// GoogleTest builds a new fixture object for each test, so a test starts with an empty registry
// and a folder of its own. Members are destroyed in reverse order: the registry goes first, then
// the folder with the files it was filled from.
class PdfFiles : public ::testing::Test
{
protected:
    // The relative name may hold a subfolder, as in "sub/Plan.pdf", which lets two files share a
    // base name. The returned path goes straight to add_pdf.
    QString write(const QString& relative, const QByteArray& bytes)
    {
        return kelvoran::testing::TempHome::write_text(QDir(dir.path()).filePath(relative), bytes);
    }
    QTemporaryDir dir;
    PdfState state;
};

} // namespace

// The key is the scheme, the name, a "#" and the first twelve digits of the digest: a9993e36 and
// 4706 from the next group join to a9993e364706.
TEST(PdfState, KeyIsNameAndTwelveHexDigitsOfSha1)
{
    // SHA-1 of "abc" is a9993e36 4706816a ...
    EXPECT_EQ(make_pdf_key(QStringLiteral("Plan.pdf"), QByteArray("abc")),
              QStringLiteral("embedded://Plan.pdf#a9993e364706"));
    // The two halves of the key are varied one at a time. Other bytes under the same name change
    // the digest, and the same bytes under another name change the text before the "#".
    EXPECT_NE(make_pdf_key(QStringLiteral("Plan.pdf"), QByteArray("abd")),
              make_pdf_key(QStringLiteral("Plan.pdf"), QByteArray("abc")));
    EXPECT_NE(make_pdf_key(QStringLiteral("Other.pdf"), QByteArray("abc")),
              make_pdf_key(QStringLiteral("Plan.pdf"), QByteArray("abc")));
}

TEST_F(PdfFiles, AddingTheSameFileTwiceReplacesItAndKeepsItsSettings)
{
    const QString path = write(QStringLiteral("Plan.pdf"), pdf_with_pages(2));
    const AddPdfResult first = add_pdf(state, path);
    EXPECT_TRUE(first.is_new);
    EXPECT_TRUE(first.key.startsWith(QStringLiteral("embedded://Plan.pdf#")));
    EXPECT_EQ(state.order, QStringList{first.key});
    // at() throws on a missing key, so these two lines show that adding creates the entries with 0
    // in them, not just that a lookup falls back to 0.
    EXPECT_EQ(state.scales().at(first.key), 0.0);
    EXPECT_EQ(state.rotations().at(first.key), 0);
    EXPECT_EQ((*state.document(first.key)).page_count(), 2);
    // Both values differ from the defaults, so a second add that reset the settings would show
    // below.
    state.set_scale(first.key, 48.0);
    state.set_rotation(first.key, 90);

    // Same name and same bytes give the same key. The add then reports is_new as false, keeps the
    // single place in the order and leaves 48.0 and 90 alone.
    const AddPdfResult again = add_pdf(state, path);
    EXPECT_FALSE(again.is_new);
    EXPECT_EQ(again.key, first.key);
    EXPECT_EQ(state.order, QStringList{first.key});
    EXPECT_EQ(state.scales().at(first.key), 48.0);
    EXPECT_EQ(state.rotations().at(first.key), 90);

    // The same bytes under a trimmed name are another PDF.
    const AddPdfResult renamed = add_pdf(state, path, QStringLiteral("lan.pdf"));
    EXPECT_TRUE(renamed.is_new);
    EXPECT_NE(renamed.key, first.key);
    EXPECT_EQ(display_for(state, renamed.key), QStringLiteral("lan.pdf"));

    // Two different files of the same base name are both registered and show the same text.
    const QString twin = write(QStringLiteral("sub/Plan.pdf"), pdf_with_pages(3));
    // The twin has three pages against two, so its bytes give another digest although the name
    // part of the key is the same. The display text leaves the digest out, which is why the two
    // look alike to the user.
    const AddPdfResult other = add_pdf(state, twin);
    EXPECT_TRUE(other.is_new);
    EXPECT_NE(other.key, first.key);
    EXPECT_EQ(display_for(state, other.key), display_for(state, first.key));
    // The order is that of first adding; the repeated add of the first file neither moved it nor
    // listed it twice.
    EXPECT_EQ(state.order, (QStringList{first.key, renamed.key, other.key}));
    EXPECT_EQ((*state.bytes_of(other.key)), kelvoran::testing::TempHome::read_all(twin));
}

// The good file goes in first, so the counts of 1 at the end show both that the failed adds left
// nothing behind and that they did not disturb what was there.
TEST_F(PdfFiles, AFileThatIsNoPdfLeavesTheRegistryUntouched)
{
    const QString good = write(QStringLiteral("good.pdf"), pdf_with_pages(1));
    const QString bad = write(QStringLiteral("bad.pdf"), "not a pdf at all");
    const AddPdfResult added = add_pdf(state, good);
    EXPECT_THROW(add_pdf(state, bad), PdfError);
    // A path with no file behind it raises the same exception type as unreadable content, so a
    // caller needs one handler for both.
    EXPECT_THROW(add_pdf(state, QDir(dir.path()).filePath(QStringLiteral("missing.pdf"))), PdfError);
    EXPECT_EQ(state.order, QStringList{added.key});
    // The order, documents, bytes, entries and display names are looked at one by one, because an
    // add that fails halfway could leave a trace in just one of them.
    EXPECT_EQ(state.document_count(), 1u);
    EXPECT_TRUE(state.has_bytes(added.key));
    EXPECT_EQ(state.entries().size(), 1u);
    EXPECT_EQ(state.display_names().size(), 1u);
}

TEST(PdfState, PrefixSuggestionAndTrimming)
{
    struct Case
    {
        QStringList names;
        QString prefix;
    };
    // A suggestion ends at a separator: "Job_A-1.pdf" and "Job_A-10.pdf" share "Job_A-1", which is
    // cut back to "Job_A-". In the row with four names the shortest is "AB_X.pdf" and the first of
    // the longest is "AB_CD_22.pdf", giving "AB_"; taking "ZZ_CD_33.pdf" from the same length
    // would give nothing. A single name can still yield a prefix, while "P_" is not suggested.
    const Case cases[] = {
        {{QStringLiteral("ABC-101.pdf"), QStringLiteral("ABC-102.pdf")}, QStringLiteral("ABC-")},
        {{QStringLiteral("Site_Plan-01.pdf")}, QStringLiteral("Site_Plan-")},
        {{QStringLiteral("P_01.pdf"), QStringLiteral("P_02.pdf")}, QString()},
        {{}, QString()},
        {{QStringLiteral("plan.pdf"), QStringLiteral("section.pdf")}, QString()},
        // Only the shortest and the longest name are compared, the first of each length.
        {{QStringLiteral("AB_CD_1.pdf"), QStringLiteral("AB_CD_22.pdf"), QStringLiteral("AB_X.pdf"),
          QStringLiteral("ZZ_CD_33.pdf")},
         QStringLiteral("AB_")},
        {{QStringLiteral("Job_A-1.pdf"), QStringLiteral("Job_A-2.pdf"), QStringLiteral("Job_A-10.pdf")},
         QStringLiteral("Job_A-")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(common_prefix_fuzzy(c.names), c.prefix) << c.names.join(QLatin1Char(' ')).toStdString();
    // The prefix comes off where the name starts with it. A name that starts otherwise, or an
    // empty prefix, leaves the name whole, so one prefix can be applied to a mixed selection.
    EXPECT_EQ(trimmed_pdf_name(QStringLiteral("ABC-101.pdf"), QStringLiteral("ABC-")),
              QStringLiteral("101.pdf"));
    EXPECT_EQ(trimmed_pdf_name(QStringLiteral("XYZ-101.pdf"), QStringLiteral("ABC-")),
              QStringLiteral("XYZ-101.pdf"));
    EXPECT_EQ(trimmed_pdf_name(QStringLiteral("ABC-101.pdf"), QString()), QStringLiteral("ABC-101.pdf"));
}

TEST(PdfState, FastModeAndAddingTexts)
{
    // The limit itself already counts as fast mode and one less does not. A negative size is not
    // fast mode either.
    EXPECT_FALSE(is_fast_mode_file(20971519));
    EXPECT_TRUE(is_fast_mode_file(20971520));
    EXPECT_FALSE(is_fast_mode_file(-1));
    // A setting under the fast-mode value is raised to 220, and a higher one such as 600 is kept,
    // so fast mode does not lower a resolution that was already higher.
    EXPECT_EQ(fast_mode_dpi(150), 220);
    EXPECT_EQ(fast_mode_dpi(600), 600);
    EXPECT_EQ(fast_mode_status(220),
              QStringLiteral("Fast mode for large PDF (DPI 220, quality can be raised later)"));
    // The path holds a literal "%1" on purpose. If the text were built with chained arg() calls,
    // the second call would put the reason into the path, since arg() replaces the lowest marker
    // still present.
    EXPECT_EQ(pdf_open_failure_text(QStringLiteral("/x/%1.pdf"), QStringLiteral("broken")),
              QStringLiteral("Failed to open /x/%1.pdf:\nbroken"));
}

TEST(PdfState, DisplayNameRotationAndRemoval)
{
    PdfState state;
    const QString key = add_pdf_bytes(state, pdf_with_pages(1), QStringLiteral("a.pdf")).key;
    EXPECT_EQ(display_for(state, key), QStringLiteral("a.pdf"));
    // With no PDF chosen the text is empty. A key that is not registered falls back to what
    // follows its last slash, digest part included.
    EXPECT_EQ(display_for(state, std::nullopt), QString());
    EXPECT_EQ(display_for(state, QStringLiteral("embedded://dir/b.pdf#0123")), QStringLiteral("b.pdf#0123"));
    // Turns add up and are brought back into 0 to 359: 0 - 90 becomes 270, then 270 + 450 = 720
    // becomes 0. Without a key the answer is 0.
    EXPECT_EQ(rotate(state, key, -90), 270);
    EXPECT_EQ(rotate(state, key, 450), 0);
    EXPECT_EQ(rotate(state, std::nullopt, 90), 0);
    remove_pdf(state, key);
    // Removing a key that is already gone must neither throw nor change anything, so callers need
    // not check first.
    remove_pdf(state, key);
    EXPECT_TRUE(state.order.isEmpty());
    EXPECT_TRUE(!state.has_documents());
    EXPECT_TRUE(state.scales().empty());
    EXPECT_TRUE(state.rotations().empty());
    EXPECT_TRUE(state.display_names().empty());
    EXPECT_TRUE(state.entries().empty());
}

TEST(PdfState, ScaleLookup)
{
    PdfState state;
    const QString key = add_pdf_bytes(state, pdf_with_pages(1), QStringLiteral("a.pdf")).key;
    // A new PDF has no scale yet.
    EXPECT_EQ(scale_for(state, key), 0.0);
    // Values go in through the setter and are read back through scale_for, so the table below
    // holds for the pair, whichever of the two turns a value into 0.
    const auto store = [&](double value) { state.set_scale(key, value); };
    struct Case
    {
        const char* name;
        double stored;
        double read;
    };
    // Finite values come back exactly as stored, negative ones too, so a caller has to test for a
    // positive scale itself. NaN and both infinities read as 0.0. A NaN that slipped through would
    // fail the comparison, because NaN equals nothing, not even itself.
    for (const Case& c :
         {Case{"scale", 59.0551, 59.0551}, Case{"zero", 0.0, 0.0}, Case{"negative", -3.0, -3.0},
          Case{"NaN", std::numeric_limits<double>::quiet_NaN(), 0.0},
          Case{"infinite", std::numeric_limits<double>::infinity(), 0.0},
          Case{"minus infinite", -std::numeric_limits<double>::infinity(), 0.0}}) {
        store(c.stored);
        EXPECT_EQ(scale_for(state, key), c.read) << c.name;
    }
    // The loop ends on an infinite value that reads as 0, so a real scale is stored first. The
    // zeros for the missing, empty and foreign keys then cannot come from the one registered PDF.
    store(12.5);
    EXPECT_EQ(scale_for(state, std::nullopt), 0.0);
    EXPECT_EQ(scale_for(state, QString()), 0.0);
    EXPECT_EQ(scale_for(state, QStringLiteral("embedded://other.pdf#0123456789ab")), 0.0);
    EXPECT_EQ(scale_for(state, key), 12.5);
    // Removal takes the scale along, so a stale key reads like an unknown one.
    remove_pdf(state, key);
    EXPECT_EQ(scale_for(state, key), 0.0);
}

TEST(PdfState, ValidKeyReopensFromBytesOrFallsBack)
{
    PdfState state;
    const QString a = add_pdf_bytes(state, pdf_with_pages(1), QStringLiteral("a.pdf")).key;
    const QString b = add_pdf_bytes(state, pdf_with_pages(2), QStringLiteral("b.pdf")).key;
    // A closed document comes back from its bytes.
    state.close_document(b);
    // Asking for the key is what reopens it: the next line can use the document without another
    // call.
    EXPECT_EQ(valid_pdf_key(state, b), b);
    EXPECT_EQ((*state.document(b)).page_count(), 2);
    // Bytes that no longer open: the failure is reported and the first openable PDF is the answer.
    state.close_document(b);
    // The document was closed just before, so an answer for this key would have to come from the
    // bytes, and these cannot be opened.
    state.set_bytes(b, QByteArray("garbage"));
    QStringList failed;
    // The callback is told which key failed, and the search goes on instead of throwing. The list
    // holds one entry, so the bad key is reported once even though it is both the wanted key and
    // part of the registry.
    const auto answer =
        valid_pdf_key(state, b, [&](const QString& key, const std::exception&) { failed << key; });
    EXPECT_EQ(answer, a);
    EXPECT_EQ(failed, QStringList{b});
    // With no wanted key the answer is the first PDF that opens; here that is also the first in
    // the order.
    EXPECT_EQ(valid_pdf_key(state, std::nullopt), a);
    state.erase(a);
    state.erase(b);
    // An empty registry gives no key at all, even for one that used to be registered.
    EXPECT_EQ(valid_pdf_key(state, a), std::nullopt);
}

namespace {

// Sets just what the deletion looks at, an id and the owning PDF, along with a kind and a short
// line. The link fields keep their defaults, and the tests set the ones they need.
Measurement measurement(int id, const QString& pdf)
{
    Measurement m;
    m.id = id;
    m.pdf_path = pdf;
    m.typ = QStringLiteral("Linear");
    m.points = {{0, 0}, {10, 0}};
    return m;
}

} // namespace

// PDF a owns measurements 1 to 3 and phase 11, PDF b owns 4 to 7 and phase 12. The records on b
// point into a through different kinds of link, so deleting a must keep them and reset just those
// links.
TEST(PdfState, DeletingAPdfTakesItsRecordsAndClearsLinksToThem)
{
    ProjectState state;
    const QString a = add_pdf_bytes(state._pdf_state, pdf_with_pages(1), QStringLiteral("a.pdf")).key;
    const QString b = add_pdf_bytes(state._pdf_state, pdf_with_pages(1), QStringLiteral("b.pdf")).key;
    for (int id : {1, 2, 3})
        state.measurements.push_back(measurement(id, a));
    Measurement opening = measurement(4, b);
    opening.opening_link_mid = 2;
    Measurement hole = measurement(5, b);
    hole.cutout_parent_mid = 3;
    // Index 0 is a set value, not an absent one. The later check on the optional therefore shows
    // that it was really reset together with the parent id.
    hole.cutout_hole_index = 0;
    Measurement offset = measurement(6, b);
    offset.offset_source_mid = 1;
    Measurement kept_link = measurement(7, b);
    // This link leads to measurement 4, which stays, so it must survive: links are cleared by
    // whether their target went, not wholesale.
    kept_link.opening_link_mid = 4;
    state.measurements.insert(state.measurements.end(), {opening, hole, offset, kept_link});
    Phase phase_a;
    phase_a.id = 11;
    phase_a.pdf_path = a;
    Phase phase_b;
    phase_b.id = 12;
    phase_b.pdf_path = b;
    state.phases = {phase_a, phase_b};
    // Both phases are hidden, so the deletion has to drop id 11 from this set as well or it would
    // name a phase that no longer exists.
    state._hidden_phases = {11, 12};
    state.dimensions.push_back(Json{{"pdf_path", to_utf8(b)}, {"points", Json::array()}});

    // Counting leaves the project alone: the removal after it still finds measurements 1, 2 and 3.
    const PdfRemovalSummary counted = count_pdf_contents(state, a);
    EXPECT_EQ(counted.measurements, 3);
    EXPECT_EQ(counted.phases, 1);
    const PdfRemovalSummary removed = remove_pdf_from_project(state, a);
    EXPECT_EQ(removed.measurement_ids, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pdf_removed_status(QStringLiteral("a.pdf"), removed),
              QStringLiteral("Removed PDF: a.pdf (3 measurements, 1 phases removed)"));
    // The removed records came first in the list, so the opening, the hole, the offset and the
    // kept link now sit at 0 to 3 in the order they were inserted.
    ASSERT_EQ(state.measurements.size(), 4u);
    EXPECT_FALSE(state.measurements[0].opening_link_mid);
    EXPECT_FALSE(state.measurements[1].cutout_parent_mid);
    EXPECT_FALSE(state.measurements[1].cutout_hole_index);
    EXPECT_FALSE(state.measurements[2].offset_source_mid);
    EXPECT_EQ(state.measurements[3].opening_link_mid, 4);
    ASSERT_EQ(state.phases.size(), 1u);
    EXPECT_EQ(state._hidden_phases, std::set<int>{12});
    EXPECT_EQ(state.dimensions.size(), 1u);
    EXPECT_EQ(state._pdf_state.order, QStringList{b});

    // A PDF that held nothing, and one holding a dimension and an earthwork.
    EarthworkMeasurement work;
    work.pdf_path = b;
    state.earthworks.push_back(work);
    // The measurements and phases on b are cleared by hand, so the next summary holds just the
    // dimension and the earthwork. The status text leaves out kinds with a count of 0, and drops
    // the brackets when nothing was removed.
    state.measurements.clear();
    state.phases.clear();
    const PdfRemovalSummary second = remove_pdf_from_project(state, b);
    EXPECT_EQ(pdf_removed_status(QStringLiteral("b.pdf"), second),
              QStringLiteral("Removed PDF: b.pdf (1 dimensions, 1 earthworks removed)"));
    EXPECT_EQ(pdf_removed_status(QStringLiteral("c.pdf"), PdfRemovalSummary{}),
              QStringLiteral("Removed PDF: c.pdf"));
    EXPECT_TRUE(state._pdf_state.order.isEmpty());
    EXPECT_EQ(pdf_delete_question(QStringLiteral("b.pdf")),
              QStringLiteral("Are you sure you want to delete b.pdf from the project?"));
}

TEST(PdfState, RenameChangesTheNameNeverTheKey)
{
    PdfState state;
    const QString key = add_pdf_bytes(state, pdf_with_pages(1), QStringLiteral("a.pdf")).key;
    state.set_scale(key, 12.0);

    // The typed name is trimmed before it is compared, so extra blanks around the current name are
    // no rename and give no message.
    const PdfRenameOutcome same = rename_pdf(state, key, QStringLiteral("  a.pdf "));
    EXPECT_EQ(same.kind, PdfRenameOutcome::Kind::Unchanged);
    EXPECT_TRUE(same.message.isEmpty());

    // A name of blanks is empty once trimmed. It is refused with a message, and the old name
    // stays.
    const PdfRenameOutcome blank = rename_pdf(state, key, QStringLiteral("   "));
    EXPECT_EQ(blank.kind, PdfRenameOutcome::Kind::EmptyName);
    EXPECT_EQ(blank.message, QStringLiteral("PDF name cannot be empty."));
    EXPECT_EQ(state.display_names().at(key), QStringLiteral("a.pdf"));

    const PdfRenameOutcome renamed = rename_pdf(state, key, QStringLiteral(" Ground floor.pdf "));
    EXPECT_EQ(renamed.kind, PdfRenameOutcome::Kind::Renamed);
    EXPECT_EQ(renamed.message, QStringLiteral("Renamed PDF: a.pdf -> Ground floor.pdf"));
    EXPECT_EQ(display_for(state, key), QStringLiteral("Ground floor.pdf"));
    // The key still contains "a.pdf" after the rename. It is not rebuilt from the new name, so the
    // order, the scale and the open document stay reachable under it.
    EXPECT_EQ(state.order, QStringList{key});
    EXPECT_EQ(state.scales().at(key), 12.0);
    EXPECT_TRUE(state.has_document(key));

    // Without a display name the rename starts from the key's last path part.
    state.erase_display_name(key);
    // That last part still carries the "#" and the digest. A key ending in a slash has an empty
    // last part, and then "document.pdf" is offered.
    EXPECT_EQ(pdf_rename_current_name(state, key), key.mid(QStringLiteral("embedded://").size()));
    EXPECT_EQ(pdf_rename_current_name(state, QStringLiteral("dir/")), QStringLiteral("document.pdf"));
}

// ---- Damaged files ----------------------------------------------------------------------------------

namespace {

QByteArray cut_to_percent(const QByteArray& bytes, int percent)
{
    // Multiplying comes before dividing, as integer division drops the remainder: 250 bytes at 50
    // % give 125, while 250 / 100 * 50 would give 100.
    return bytes.left(bytes.size() * percent / 100);
}

// A file cut short keeps its objects in part and loses the cross-reference table and trailer at its
// end. MuPDF opens it by rebuilding the table and then finds no page: it must be refused with a
// reason, and the registry must stay as it was.
class DamagedPdfFiles : public PdfFiles
{
protected:
    // The registry must be empty when this is called, since it is checked to be empty after each
    // cut. The name goes through arg(), so it must hold no "%" marker of its own.
    void expect_cut_copies_refused(const QString& name, const QByteArray& whole,
                                   std::initializer_list<int> percents = {1, 10, 50})
    {
        for (const int percent : percents) {
            SCOPED_TRACE(percent);
            const QString path =
                write(QStringLiteral("%1-%2.pdf").arg(name).arg(percent), cut_to_percent(whole, percent));
            // A plain try is used instead of EXPECT_THROW because the reason in the exception is
            // looked at too, and an unexpected success is reported with its key and page count.
            // That failure does not end the loop, so the remaining cuts are still tried.
            try {
                const AddPdfResult added = add_pdf(state, path);
                ADD_FAILURE() << "added as " << added.key.toStdString() << " with " << added.pages
                              << " page(s)";
            } catch (const PdfError& refused) {
                EXPECT_FALSE(QString::fromUtf8(refused.what()).trimmed().isEmpty());
            }
            EXPECT_TRUE(state.order.isEmpty());
            EXPECT_TRUE(state.display_names().empty());
        }
    }
};

} // namespace

TEST_F(DamagedPdfFiles, FilesCutShortAreRefusedAndNothingIsRegistered)
{
    std::vector<PdfPageSpec> pages(3);
    // Each page gets 18 * 40 = 720 bytes of drawing operators, which makes the contents a large
    // share of this small file.
    for (PdfPageSpec& page : pages)
        page.content = QByteArray("0 0 m 500 700 l S ").repeated(40);
    const QByteArray whole = write_simple_pdf(pages);
    // Cut to 1 % nothing of a page is left. This small file keeps its page objects ahead of their
    // contents, so cut to half MuPDF still finds its three pages: that copy is added, as repaired.
    expect_cut_copies_refused(QStringLiteral("made"), whole, {1});
    const AddPdfResult half = add_pdf(state, write(QStringLiteral("half.pdf"), cut_to_percent(whole, 50)));
    EXPECT_TRUE(half.repaired);
    EXPECT_EQ(half.pages, 3);
    // The half copy was registered, so the registry is replaced by an empty one before the checks
    // below that nothing was added.
    state = PdfState{};

    // The reasons: a file with no object at all fails to open; one MuPDF rebuilt without finding a
    // page says it is damaged.
    const QString junk = write(QStringLiteral("junk.pdf"), QByteArray("%PDF-1.4\nnothing else\n"));
    EXPECT_THROW(add_pdf(state, junk), PdfError);
    // One whole object is present, so there is something to rebuild, but the catalog points to
    // object 2, which is not in the file, and no page can be reached.
    const QString pageless =
        write(QStringLiteral("pageless.pdf"),
              QByteArray("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"));
    // EXPECT_THROW sees just the type, so the inner handler compares the text and then throws
    // again. Without that second throw the macro would report that nothing was thrown.
    EXPECT_THROW(
        {
            try {
                add_pdf(state, pageless);
            } catch (const PdfError& refused) {
                EXPECT_STREQ(refused.what(),
                             "The file is damaged (cut short or overwritten): no page could be read from it");
                throw;
            }
        },
        PdfError);
    EXPECT_TRUE(state.order.isEmpty());

    // The uncut bytes serve as the counter-check: they open with three pages and are not marked as
    // repaired, so the refusals above come from the cutting.
    const AddPdfResult intact = add_pdf(state, write(QStringLiteral("whole.pdf"), whole));
    EXPECT_FALSE(intact.repaired);
    EXPECT_EQ(intact.pages, 3);
}

TEST_F(DamagedPdfFiles, SampleDrawingsCutShortAreRefused)
{
    // Without the sample folder the test counts as skipped, not failed.
    const QString samples = kelvoran::testing::samples_dir();
    if (samples.isEmpty())
        GTEST_SKIP() << "The sample drawings are not beside the source tree";
    for (const QString& sample :
         {QStringLiteral("house-first-floor.pdf"), QStringLiteral("house-elevations.pdf")}) {
        SCOPED_TRACE(sample.toStdString());
        const QByteArray whole = kelvoran::testing::TempHome::read_all(QDir(samples).filePath(sample));
        // An empty read would make its cut copies empty as well. They would be refused too, and
        // the test would pass without having tested a drawing.
        ASSERT_FALSE(whole.isEmpty());
        expect_cut_copies_refused(sample, whole);
    }
}

TEST_F(DamagedPdfFiles, AFileMuPdfRebuildsWithItsPagesIsAddedAsRepaired)
{
    const QByteArray whole = pdf_with_pages(2);
    // Everything up to the cross-reference table: every object is there, the table and trailer not.
    const qsizetype table = whole.lastIndexOf("\nxref");
    // If the table were not found the index would be -1 and the cut would leave no bytes, so the
    // test stops here.
    ASSERT_GT(table, 0);
    // The extra byte keeps the newline that ends the last object's line.
    const AddPdfResult added = add_pdf(state, write(QStringLiteral("Plan.pdf"), whole.left(table + 1)));
    EXPECT_TRUE(added.repaired);
    EXPECT_EQ(added.pages, 2);
    EXPECT_EQ(state.order, QStringList{added.key});
    EXPECT_EQ(pdf_repaired_status(QStringLiteral("Plan.pdf"), added.pages),
              QStringLiteral(
                  "Repaired damaged PDF Plan.pdf: its cross-reference table was rebuilt, 2 page(s) read."));
}
