// The viewer file on the real window offscreen: a project written to a file and opened, exported
// for one phase without prices, the file opened again as a project beside its ".morv" (locked,
// blocked by another window's lock, unsaved beside an existing project), and review notes imported
// twice, listed and undone.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/exports/page_exchange.h"
#include "kelvoran/exports/viewer_file.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include <csignal>
#include <memory>
#include <set>

#include <sys/resource.h>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_of;
using kelvoran::testing::TempHome;

// Walks the tree recursively and gathers the key names of every object at every depth, through
// arrays as well. Scalars add nothing and the set drops repeats, so a key buried in a nested row,
// such as a price under a reference object's "rows", is found just like a top-level one.
void collect_keys(const Json& value, std::set<std::string>& out)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            out.insert(it.key());
            collect_keys(it.value(), out);
        }
    } else if (value.is_array()) {
        for (const Json& inner : value)
            collect_keys(inner, out);
    }
}

// A file that can't be opened gives an empty array, the same result as an empty file, so a
// comparison with non-empty expected bytes also proves that the file is there.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills only what the export needs to place a measurement: which item, which PDF key, which
// zero-based page and which points. Other fields keep their defaults.
Measurement measurement(int id, int item, const QString& pdf, int page, const char* typ, PointList points)
{
    Measurement m;
    m.id = id;
    m.item_idx = item;
    m.pdf_path = pdf;
    m.page_index = page;
    m.typ = QString::fromLatin1(typ);
    m.points = std::move(points);
    return m;
}

// Builds a square of 100 x 100 page units whose left edge is at x0 and whose y range is 0 to 100.
// With x0 of 0 and 200 the two phases cover x 0 to 100 and 200 to 300, so they don't overlap.
Phase phase(int id, const char* name, const QString& pdf, int page, double x0)
{
    Phase p;
    p.id = id;
    p.name = QString::fromLatin1(name);
    p.pdf_path = pdf;
    p.page_index = page;
    p.points = {{x0, 0}, {x0 + 100, 0}, {x0 + 100, 100}, {x0, 100}};
    return p;
}

class ViewerFlow : public ::testing::Test
{
protected:
    void SetUp() override { reset_loggers_for_tests(); }
    // Order matters: releasing a lock needs the live window, so the locks go first, then the
    // windows, and the loggers are reset once no window is left.
    void TearDown() override
    {
        for (auto& w : windows)
            release_project_lock(*w);
        windows.clear();
        reset_loggers_for_tests();
    }

    // Windows are held through unique_ptr, so a returned reference stays valid when the vector
    // grows for a later window. They all get the same boxes list, which is why the tests clear it
    // before an action whose messages they compare.
    KelvoranQt& window()
    {
        windows.push_back(kelvoran::testing::quiet_window(boxes));
        return *windows.back();
    }

    // The estimator's project "site": EVS, two PDFs, priced items with sub-components, a manual row,
    // a reference object, two phases on page 2 of the first PDF and a wall across phase 1's edge.
    QString write_site_project()
    {
        // This window is only used to build the data and save it. The tests open the returned path
        // in a window of their own, so what they see has been through the file.
        KelvoranQt& w = window();
        std::vector<PdfPageSpec> pages(3);
        for (int i = 0; i < 3; ++i)
            pages[static_cast<std::size_t>(i)].content =
                "72 720 m " + QByteArray::number(200 + 20 * i) + " 720 l S";
        // The key returned here, not the file name, is what scales, measurements and phases use to
        // refer to the PDF.
        const QString a =
            add_pdf_bytes(w.pdf_section()._pdf_state, write_simple_pdf(pages), QStringLiteral("ground.pdf"))
                .key;
        const QString b = add_pdf_bytes(w.pdf_section()._pdf_state, write_simple_pdf({pages[0]}),
                                        QStringLiteral("roof.pdf"))
                              .key;
        pdf_view::load_pdf_page(w, a, 0);
        w.pdf_section()._pdf_state.set_scale(a, 50.0);
        w.pdf_section()._pdf_state.set_scale(b, 50.0);
        w.lists_section().project_info["project_name"] = "site";
        // Prices are set at two levels, the item's own unit_price and the unit prices inside its
        // sub-components, because the export has to deal with both.
        Item wall =
            item_of("Wall", "Wall",
                    {kelvoran::testing::sub("Brick", R"({"material_unit": 30.0, "labor_unit": 4.0})")});
        wall.unit_price = 20.0;
        wall.evs_class = QStringLiteral("117");
        wall.height = 2.5;
        Item floor =
            item_of("Floor", "Area", {kelvoran::testing::sub("Screed", R"({"material_unit": 12.0})")});
        floor.unit_price = 10.0;
        floor.evs_class = QStringLiteral("118");
        w.takeoff_section().items = {wall, floor};
        // The wall enters North at x 0, turns at (50, 50), leaves at y 100, runs outside along y
        // 150 and comes back in along x 80. Inside remain (0, 50) to (50, 50) to (50, 100), and
        // (80, 100) to (80, 50): two separate parts. Area 2 lies wholly inside North, and area 3
        // is on the other PDF, so it must drop out of a North export.
        w.takeoff_section().measurements = {
            measurement(1, 0, a, 1, "Wall", {{-50, 50}, {50, 50}, {50, 150}, {80, 150}, {80, 50}}),
            measurement(2, 1, a, 1, "Area", {{10, 10}, {40, 10}, {40, 40}, {10, 40}}),
            measurement(3, 1, b, 0, "Area", {{10, 10}, {40, 10}, {40, 40}})};
        // Must stay above the highest id used in the list, which is 3.
        w.takeoff_section()._next_measurement_id = 4;
        // Page index 1 is the page shown to the user as p.2.
        w.phase_section().phases = {phase(1, "North", a, 1, 0), phase(2, "South", a, 1, 200)};
        // The manual row, like the reference object below, carries unit prices outside the items,
        // so clearing the items alone would not make the file free of prices.
        w.budget_section()._manual_budget_rows = JsonList{Json{{"code", "31"},
                                                               {"name", "Fence"},
                                                               {"quantity", 10},
                                                               {"unit", "m"},
                                                               {"material_unit", 15.0},
                                                               {"labor_unit", 2.0}}};
        w.lists_section().reference_objects = {Json{
            {"name", "Flat"},
            {"rows",
             Json::array(
                 {Json{{"code", "117"}, {"per_unit", 1.5}, {"material_unit", 9.0}, {"labor_unit", 3.0}}})}}};
        const QString path = home.home_file(QStringLiteral("projects/source.morv"));
        save_project_file(path, collect_project_data(w));
        return path;
    }

    // Members are destroyed in reverse order, so windows would go before boxes, which they were
    // given, and before the temporary home that their files live in. Keep this order.
    TempHome home;
    QStringList boxes;
    std::vector<std::unique_ptr<KelvoranQt>> windows;
};

TEST_F(ViewerFlow, OnePhaseWithoutPricesOpensAgainAndTakesReviewNotes)
{
    const QString source = write_site_project();
    KelvoranQt& w = window();
    // ASSERT rather than EXPECT, since everything below works on the opened data; the phase count
    // checked next shows that the project really arrived.
    ASSERT_NE(project_controller::open_project_file(w, source).status, OpenStatus::Refused);
    ASSERT_EQ(w.phase_section().phases.size(), 2u);
    ASSERT_TRUE(w.act_export_viewer_project->isEnabled());

    QStringList phase_rows;
    QSize size;
    // Stands in for running the dialog: it receives the finished dialog, acts as the user and
    // returns the dialog's result code. If a widget is missing or no phase is listed it rejects,
    // so the test fails on the message check below instead of crashing on a null pointer.
    w.prompts.run_dialog = [&](QDialog& dialog) {
        size = dialog.size();
        auto* phases = dialog.findChild<QListWidget*>(QStringLiteral("viewer_phases"));
        auto* prices = dialog.findChild<QCheckBox*>(QStringLiteral("chk_viewer_prices"));
        if (phases == nullptr || prices == nullptr || phases->count() < 1)
            return int(QDialog::Rejected);
        for (int i = 0; i < phases->count(); ++i)
            phase_rows << phases->item(i)->text();
        // Only the first row is ticked, which is North; the rows are read above to prove which
        // phase that is.
        phases->item(0)->setCheckState(Qt::Checked);
        prices->setChecked(false);
        return int(QDialog::Accepted);
    };
    QString offered;
    // Given without an extension, so the path expected below shows that the export adds
    // ".morvview" itself.
    const QString chosen = home.home_file(QStringLiteral("out/site"));
    QDir().mkpath(home.home_file(QStringLiteral("out")));
    w.prompts.save_file_name = [&](QWidget*, const QString& title, const QString& start,
                                   const QString& filter) {
        EXPECT_EQ(title, QStringLiteral("Export Viewer Project"));
        EXPECT_EQ(filter, QStringLiteral("MORVALEN Viewer Project (*.morvview)"));
        offered = start;
        return chosen;
    };
    boxes.clear();
    w.act_export_viewer_project->trigger();

    const QString path = chosen + ".morvview";
    // Compares the whole list, so a second box or a warning beside the success message fails too.
    ASSERT_EQ(boxes, QStringList{"Export viewer project: Viewer project exported to:\n" + path});
    EXPECT_EQ(w.lbl_status->text(), "Viewer project exported: " + path);
    EXPECT_EQ(size, QSize(1120, 600));
    EXPECT_EQ(phase_rows, (QStringList{"North (ground.pdf p.2)", "South (ground.pdf p.2)"}));
    EXPECT_EQ(QFileInfo(offered).fileName(), QStringLiteral("site.morvview"));
    EXPECT_EQ(QFileInfo(offered).absolutePath(), QDir(home.home()).filePath("Documents/Morvalen/exports"));

    // Only the phase's PDF, its one referenced page renumbered; the wall as two parts; no price.
    const Json file = read_json_file(path);
    // The "pdfs" list holds keys, and the one key left is used below to match measurements and to
    // write notes.
    ASSERT_EQ(file["pdfs"].size(), 1u);
    const std::string key = file["pdfs"][0];
    const EmbeddedDocs docs = _embedded_docs_from_project_data(file);
    ASSERT_EQ(docs.docs.size(), 1u);
    EXPECT_EQ(docs.docs.begin()->second.page_count(), 1);
    // North was on page index 1 of three pages. With that page the only one kept, it becomes index
    // 0, and measurements and current page must follow it.
    EXPECT_EQ(file["current_page"], 0);
    ASSERT_EQ(file["phases"].size(), 1u);
    EXPECT_EQ(file["phases"][0]["name"], "North");
    int wall_parts = 0;
    for (const Json& row : file["measurements"]) {
        EXPECT_EQ(row["pdf_path"], key);
        EXPECT_EQ(row["page_index"], 0);
        // Holds for the area too, although it lies wholly inside the phase and loses nothing to
        // the clipping.
        EXPECT_EQ(row["phase_clipped"], true);
        if (row["typ"] == "Wall") {
            ++wall_parts;
            // Both wall parts point back to id 1, the wall they were cut from.
            EXPECT_EQ(row["source_measurement_id"], 1);
        }
    }
    EXPECT_EQ(wall_parts, 2);
    // Two wall parts and the area from the same page; the area on roof.pdf is gone.
    EXPECT_EQ(file["measurements"].size(), 3u);
    std::set<std::string> keys;
    collect_keys(file["items"], keys);
    collect_keys(file["reference_objects"], keys);
    // These keys must be absent, not merely zero. The item's unit_price is not in the list because
    // it stays in the file with the value 0, as checked next.
    for (const char* money : {"material_unit", "labor_unit", "material_total", "labor_total", "price"})
        EXPECT_FALSE(keys.contains(money)) << money;
    for (const Json& item : file["items"])
        EXPECT_EQ(item["unit_price"], 0.0);
    for (const Json& row : file["budget_rows"]) {
        EXPECT_EQ(row["total"], 0.0);
        EXPECT_EQ(row["is_total"], false);
    }
    // Without this the loop above would pass on an empty list of rows.
    EXPECT_FALSE(file["budget_rows"].empty());
    ASSERT_EQ(file["reference_objects"].size(), 1u);
    // Quantities per unit survive; only the money is taken out of the reference object.
    EXPECT_EQ(file["reference_objects"][0]["rows"][0]["per_unit"], 1.5);

    // "Open Project" on it: a new project saved beside it as site.morv, locked under that name.
    KelvoranQt& opened = window();
    ASSERT_NE(project_controller::open_project_file(opened, path).status, OpenStatus::Refused)
        << boxes.join("\n").toStdString();
    const QString morv = chosen + ".morv";
    // Both optionals are asserted before they are dereferenced, as reading an empty one is
    // undefined behaviour.
    ASSERT_TRUE(opened.session_section().project_save_path.has_value());
    EXPECT_EQ(*opened.session_section().project_save_path, morv);
    ASSERT_TRUE(opened.session_section()._project_lock_path.has_value());
    EXPECT_TRUE(QFile::exists(*opened.session_section()._project_lock_path));
    EXPECT_EQ(opened.pdf_section()._pdf_state.order.size(), 1);
    EXPECT_EQ(opened.takeoff_section().measurements.size(), 3u);
    EXPECT_EQ(opened.standard_section().unit_system, QStringLiteral("metric"));
    for (const Item& item : opened.takeoff_section().items)
        EXPECT_EQ(item.unit_price, 0.0);

    // A second window holding site.morv blocks the open.
    {
        boxes.clear();
        // The first window still holds the lock on site.morv at this point. The block limits only
        // the reference: the window itself lives in the fixture until TearDown.
        KelvoranQt& blocked = window();
        EXPECT_EQ(project_controller::open_project_file(blocked, path).status, OpenStatus::LockRefused);
        EXPECT_FALSE(blocked.session_section().project_save_path.has_value());
    }

    // Review notes added by the viewer: two imports, one listing, two Undos.
    Json with_notes = file;
    // The rest is the exported data unchanged. The first note has an id, a point and a target; the
    // second has just its text and place, so the import must cope with absent fields.
    with_notes["review_notes"] =
        Json::array({Json{{"id", "n1"},
                          {"text", "Check the wall height"},
                          {"pdf_path", key},
                          {"page_index", 0},
                          {"point", {10, 20}},
                          {"target", {{"kind", "measurement"}, {"label", "Wall"}}}},
                     Json{{"text", "Floor finish?"}, {"pdf_path", key}, {"page_index", 0}}});
    write_json_file(path, with_notes);
    opened.prompts.open_file_name = [&](QWidget*, const QString& title, const QString&, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Import Review Notes"));
        return path;
    };
    boxes.clear();
    opened.act_import_review_notes->trigger();
    // The second run reads the same file, and both notes count as duplicates, including the one
    // that has no id.
    opened.act_import_review_notes->trigger();
    EXPECT_EQ(boxes,
              (QStringList{"Import Review Notes: Imported 2 review note(s).",
                           "Import Review Notes: Imported 0 review note(s).\nSkipped 2 duplicate note(s)."}));
    EXPECT_EQ(opened.lbl_status->text(), QStringLiteral("Imported 0 review note(s) from viewer."));
    ASSERT_EQ(opened.lists_section().review_notes.size(), 2u);

    QString listed;
    opened.prompts.run_dialog = [&](QDialog& dialog) {
        if (auto* text = dialog.findChild<QPlainTextEdit*>(QStringLiteral("review_notes_text")))
            listed = text->toPlainText();
        EXPECT_EQ(dialog.size(), QSize(720, 520));
        return int(QDialog::Rejected);
    };
    opened.act_show_review_notes->trigger();
    // The target's label heads the first entry, and page_index 0 is listed as Page 1. The second
    // note has no target, so its heading starts with "page" instead.
    EXPECT_TRUE(listed.startsWith(
        QStringLiteral("1. Wall\n   PDF: ") + QString::fromStdString(key) +
        QStringLiteral("  Page: 1 @ 10.0, 20.0\n   Note: Check the wall height\n\n2. page")))
        << listed.toStdString();

    // Undo goes back one import at a time: both notes are still there after the first call and
    // gone after the second.
    state_controller::action_undo(opened);
    EXPECT_EQ(opened.lists_section().review_notes.size(), 2u) << "the second import added nothing";
    state_controller::action_undo(opened);
    EXPECT_TRUE(opened.lists_section().review_notes.empty());

    // Beside an existing site.morv the viewer opens unsaved, and site.morv stays as it was.
    release_project_lock(opened);
    QFile::copy(source, morv);
    // Read just before the open, so the comparison at the end covers exactly what that open could
    // have changed.
    const QByteArray before = file_bytes(morv);
    KelvoranQt& beside = window();
    ASSERT_NE(project_controller::open_project_file(beside, path).status, OpenStatus::Refused);
    EXPECT_FALSE(beside.session_section().project_save_path.has_value());
    EXPECT_EQ(beside.takeoff_section().measurements.size(), 3u);
    EXPECT_EQ(beside.lists_section().review_notes.size(), 2u) << "the notes the file carries come along";
    EXPECT_EQ(file_bytes(morv), before);
}

TEST_F(ViewerFlow, AFailingWriteSaysWhyAndLeavesAnEarlierFileWhole)
{
    const QString source = write_site_project();
    KelvoranQt& w = window();
    ASSERT_NE(project_controller::open_project_file(w, source).status, OpenStatus::Refused);
    // The whole project, with prices, and without a phase.
    w.prompts.run_dialog = [](QDialog&) { return int(QDialog::Accepted); };
    const QString earlier = home.home_file(QStringLiteral("out/earlier.morvview"));
    // Creates a folder under the name of a viewer file, and with it the "out" folder that the file
    // opened next needs.
    QDir().mkpath(home.home_file(QStringLiteral("out/taken.morvview")));
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"file_type\": \"morvalen_viewer_project\"}");
    // Closing flushes the text to disk, so the export meets a complete earlier file.
    file.close();

    struct Case
    {
        const char* name;
        QString path;
        bool limit_size;
    };
    // The two cases fail in different ways: the first can't put a file where a folder stands, the
    // second runs out of allowed size while writing over a good file.
    for (const Case& c :
         std::vector<Case>{{"a folder in the file's place", home.home_file("out/taken.morvview"), false},
                           {"a write cut off by the file size limit", earlier, true}}) {
        SCOPED_TRACE(c.name);
        w.prompts.save_file_name = [&c](QWidget*, const QString&, const QString&, const QString&) {
            return c.path;
        };
        boxes.clear();
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the size limit raises SIGXFSZ, whose default action ends the process. With
        // the signal ignored, the write returns an error instead, which the export can report.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.limit_size) {
            rlimit small = saved;
            // Only the soft limit is lowered; the hard limit stays, so the process may raise it
            // again afterwards.
            small.rlim_cur = 4096;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        w.act_export_viewer_project->trigger();
        // The limit and the handler apply to the whole process, so both are put back before the
        // assertions, which may leave the function early.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith("Export viewer project: Export failed:\n")) << boxes[0].toStdString();
        // The text must be longer than the fixed prefix, so that a reason follows it.
        EXPECT_GT(boxes[0].size(), QStringLiteral("Export viewer project: Export failed:\n").size());
    }
    EXPECT_EQ(file_bytes(earlier), QByteArray("{\"file_type\": \"morvalen_viewer_project\"}"));
    EXPECT_TRUE(QFileInfo(home.home_file("out/taken.morvview")).isDir());

    // Nothing chosen at all: the scope holds no measurement, and nothing is asked or written.
    w.prompts.run_dialog = [](QDialog& dialog) {
        // Clears every list in the dialog, so the result doesn't depend on which rows start out
        // ticked.
        for (auto* list : dialog.findChildren<QListWidget*>()) {
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(Qt::Unchecked);
        }
        return int(QDialog::Accepted);
    };
    boxes.clear();
    w.act_export_viewer_project->trigger();
    // The only box is the request to select a PDF, with no message of success or failure from a
    // write.
    EXPECT_EQ(boxes, QStringList{"Export viewer project: Select at least one PDF."});
}

} // namespace
} // namespace kelvoran::ui
