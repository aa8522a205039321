// Project files whose openings a damaged file or another program left with sizes that are no
// number, sizes at the edge of what a number holds, and links to nothing or to the opening itself:
// they open, relink and count without a crash and without a quantity that is no number.

#include "kelvoran/openings/opening_links.h"
#include "kelvoran/openings/opening_placement.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/quantity_cache.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace kelvoran {
namespace {

using testing::TempHome;

// Three openings of bad sizes: the first linked to nothing, the second to itself, the third to a
// wall. With `walls` the page holds a wall of 4 m at 100 units per metre. The records are written
// as text, so that the NaN and Infinity tokens reach the reader as a damaged file holds them.
QByteArray project_text(bool walls)
{
    ProjectState writer;
    const QString key =
        add_pdf_bytes(writer._pdf_state, write_simple_pdf({PdfPageSpec{}}), QStringLiteral("plan.pdf")).key;
    writer._pdf_state.set_scale(key, 100.0);
    const QString path = QDir::temp().filePath(QStringLiteral("opening-bad-input-writer.morv"));
    save_project_file(path, collect_project_snapshot(writer));
    Json file = read_json_file(path);
    QFile::remove(path);
    file["items"] = "@ITEMS@";
    file["measurements"] = "@MEASUREMENTS@";
    QByteArray text = QByteArray::fromStdString(file.dump(2));
    const QByteArray items = R"([
    {"name": "Brick", "typ": "Wall", "unit": "m2", "height": 2.5, "wall_use_net": true},
    {"name": "Window", "typ": "Count", "unit": "pcs", "opening_default_width": NaN,
     "opening_default_height": 1e308, "opening_default_kind": "window"}
  ])";
    QByteArray measurements = "[\n";
    if (walls)
        measurements +=
            R"(    {"id": 1, "item_idx": 0, "pdf_path": "@KEY@", "page_index": 0, "typ": "Wall", "points": [[0, 0], [400, 0]], "value": 10.0},
)";
    measurements +=
        R"(    {"id": 5, "item_idx": 1, "pdf_path": "@KEY@", "page_index": 0, "typ": "Count", "points": [[200, 10]], "value": NaN,
     "opening_kind": "window", "opening_mode": "m2", "opening_width": NaN, "opening_height": Infinity,
     "opening_link_mid": 999},
    {"id": 6, "item_idx": 1, "pdf_path": "@KEY@", "page_index": 0, "typ": "Count", "points": [[100, 5]], "value": 1e308,
     "opening_kind": "window", "opening_mode": "m2", "opening_width": 1e308, "opening_height": 1e308,
     "opening_link_mid": 6},
    {"id": 7, "item_idx": 1, "pdf_path": "@KEY@", "page_index": 0, "typ": "Count", "points": [[NaN, 5]], "value": 1.0,
     "opening_kind": "door", "opening_shape": "arch_top", "opening_width": -3, "opening_height": "x",
     "opening_arch_height": 1e308, "opening_link_mid": 1}
  ])";
    text.replace("\"@ITEMS@\"", items);
    text.replace("\"@MEASUREMENTS@\"", measurements);
    text.replace("@KEY@", key.toUtf8());
    return text;
}

void expect_finite_quantities(const ProjectState& state)
{
    QuantityCache cache;
    const QuantityEngine engine(state, cache);
    const ItemTotals totals = engine._aggregate_totals_by_item();
    for (int i = 0; i < static_cast<int>(state.items.size()); ++i)
        EXPECT_TRUE(std::isfinite(totals.total(i))) << "item " << i;
    for (const Measurement& m : state.measurements) {
        EXPECT_TRUE(std::isfinite(engine._effective_measurement_value(m))) << "measurement " << m.id;
        EXPECT_TRUE(std::isfinite(engine._linked_opening_area(m.id))) << "measurement " << m.id;
        EXPECT_FALSE(std::isnan(opening_area_val(m))) << "measurement " << m.id;
    }
}

TEST(OpeningBadInput, SizesThatAreNoNumberAndLinksToNothingOpenAndCount)
{
    const TempHome home;
    OpenOptions options;
    options.take_lock = false;
    options.open_pdf_documents = false;
    options.write_price_book = false;
    for (const bool walls : {true, false}) {
        SCOPED_TRACE(walls ? "with a wall" : "without walls");
        const QString path = TempHome::write_text(
            home.home_file(walls ? QStringLiteral("walls.morv") : QStringLiteral("bare.morv")),
            project_text(walls));
        // The project reader's fuzz target keeps these files as seeds (fuzz/README.md).
        if (const QString corpus = qEnvironmentVariable("MORVALEN_FUZZ_CORPUS_DIR"); !corpus.isEmpty())
            QFile::copy(path,
                        QDir(corpus).filePath(QStringLiteral("openings-") + QFileInfo(path).fileName()));
        ProjectState state;
        const ProjectOpenResult opened = open_project_file(state, path, options);
        ASSERT_TRUE(opened.opened()) << opened.primary_error.toStdString();
        ASSERT_EQ(state.measurements.size(), walls ? 4u : 3u);
        for (const Measurement& m : state.measurements) {
            if (m.opening_kind.isEmpty())
                continue;
            // With a wall on the page every opening is relinked to it (one whose point is no number
            // to nothing); without one the stored links stay, the broken ones included.
            if (walls) {
                const bool placed = std::isfinite(m.points.front().x);
                EXPECT_EQ(m.opening_link_mid, placed ? std::optional<int>(1) : std::nullopt) << m.id;
            }
        }
        expect_finite_quantities(state);

        // The parent rule for a point that is no number finds no wall rather than a wrong one.
        EXPECT_EQ(nearest_wall_for_opening(state, QStringLiteral("k"), 0, Point{NAN, 0.0}), std::nullopt);
        // Placing with the item's broken defaults gives a measurement of numbers.
        OpeningPlacement placement = opening_placement_from_data(Json::object());
        apply_opening_item_defaults(placement, state.items[1]);
        const Measurement placed =
            opening_measurement(placement, 1, QStringLiteral("k"), 0, Point{INFINITY, 1.0}, std::nullopt);
        EXPECT_TRUE(std::isfinite(placed.value));
        EXPECT_TRUE(std::isfinite(placed.points.front().x));
    }
}

} // namespace
} // namespace kelvoran
