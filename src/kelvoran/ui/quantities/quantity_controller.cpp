/*
 * Connects the quantity calculations to the window. Computed values, page multipliers and floor
 * heights go through one cache in the window's quantity state, and change notices or a direct
 * recompute touch that cache before the next read. The two page dialogs share one path: ask,
 * record an undo step, write the project, refresh the summaries and the button, autosave, then
 * report on the status line. The item and measuring flows reach the recompute functions through
 * the seams that connect_controls fills.
 */
#include "kelvoran/ui/quantities/quantity_controller.h"

#include "kelvoran/base/finite_sum.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/page_factors.h"
#include "kelvoran/quantities/value_recompute.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/openings/opening_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_window_state.h"
#include "kelvoran/ui/quantities/summary_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QPushButton>

#include <cmath>

namespace kelvoran::ui::quantity_controller {

namespace {

const char* const kTypicalActiveStyle =
    "QPushButton { background-color: #b42318; border-color: #ff6b6b; color: "
    "white; font-weight: 700; padding: 2px 8px; }";
const char* const kFloorActiveStyle =
    "QPushButton { background-color: #1f6feb; border-color: #58a6ff; color: "
    "white; font-weight: 700; padding: 2px 8px; }";

QString shortest(double value)
{
    return format_general(value, 6);
}

} // namespace

// Each call builds a new engine, but all of them are given the window's one cache. A caller with
// several questions keeps one engine for its whole run, as footprint_debug_text does.
QuantityEngine engine(KelvoranQt& win)
{
    return QuantityEngine(win, win._quantity_ui->cache);
}

void on_change(KelvoranQt& win, Change changes)
{
    // These notices can change the item or measurement lists that the cached index describes. Page
    // and unit changes are left out because they only affect which page is shown and how lengths
    // are written.
    if (any_of(changes, Change::ProjectReplaced | Change::HistoryRestored | Change::ItemsChanged |
                            Change::MeasurementsChanged | Change::PdfRemoved | Change::PdfAdded))
        win._quantity_ui->cache.touch();
    // One call serves both page buttons, since the typical update ends by updating the floor
    // height button. UnitsChanged is listed for the floor height text, which is written in the
    // project's unit system.
    if (any_of(changes, Change::ProjectReplaced | Change::HistoryRestored | Change::PageShown |
                            Change::PdfRemoved | Change::UnitsChanged))
        _update_typical_button_state(win);
}

void run_summary_pass(KelvoranQt& win)
{
    // The contexts below read the opening links; stale ones are made good first.
    opening_controller::_ensure_opening_links(win);
    // Lives until the function returns, so the recompute and the closing steps below both run
    // inside the same pass. Its destructor also runs when one of them throws.
    const QuantityPass pass(win, win._quantity_ui->cache);
    {
        // The inner braces end this timer before the next one starts, so the recompute and the
        // summary refresh are timed separately.
        PerfTimer timer(QStringLiteral("recompute_measurements_values"), [&win] {
            return PerfFields{{QStringLiteral("measurements"),
                               static_cast<qint64>(win.takeoff_section().measurements.size())}};
        });
        // Calls the core function directly. The underscore wrapper in this namespace returns at
        // once while _refreshing_summaries is set, so going through it during a pass would leave
        // the values stale.
        recompute_measurements_values(win, win._quantity_ui->cache);
    }
    PerfTimer controller_timer(QStringLiteral("summary_controller.refresh_summaries"));
    summary_controller::refresh_summaries(win);
}

void _recompute_measurements_values(KelvoranQt& win)
{
    // A pass recomputes the values itself; a nested recompute would only repeat it.
    if (win._refreshing_summaries)
        return;
    // Callers may have edited measurements without announcing a change, so the cache is marked as
    // changed before the recompute reads it.
    win._quantity_ui->cache.touch();
    recompute_measurements_values(win, win._quantity_ui->cache);
}

double _effective_wall_measurement_height_m(KelvoranQt& win, int measurement_index)
{
    // The sign is tested before the cast, because -1 as std::size_t would become a huge number.
    // With three measurements, both -1 and 3 give 0.0.
    if (measurement_index < 0 ||
        static_cast<std::size_t>(measurement_index) >= win.takeoff_section().measurements.size())
        return 0.0;
    // A measurement just added is found: the index follows a list that grew.
    const QuantityEngine e = engine(win);
    const Measurement& m = win.takeoff_section().measurements[static_cast<std::size_t>(measurement_index)];
    const Item* item = e.item_for(m);
    return item ? e._effective_wall_measurement_height_m(m, *item) : 0.0;
}

int _refresh_finish_layer_snapshots(KelvoranQt& win, const std::optional<std::vector<int>>& source_ids,
                                    const std::optional<QString>& pdf_key, std::optional<int> page_index,
                                    bool redraw)
{
    win._quantity_ui->cache.touch();
    // No list and an empty list stay distinct: the first is passed on as nullopt, the second as an
    // empty set. Duplicate ids collapse in the set.
    std::optional<std::set<int>> ids;
    if (source_ids)
        ids = std::set<int>(source_ids->begin(), source_ids->end());
    // Filled with positions in the measurement list, not ids; the redraw seam below takes such a
    // position as its index.
    std::vector<std::size_t> refreshed;
    const int count =
        refresh_finish_layer_snapshots(win, win._quantity_ui->cache, ids, pdf_key, page_index, &refreshed);
    if (redraw) {
        // The seam may be unset; the snapshots are then still refreshed and counted, only nothing
        // is drawn. Each position has its own try block, so one failing redraw does not stop the
        // later ones.
        if (const auto& draw = item_flow_seams(win)._redraw_single_measurement) {
            for (const std::size_t position : refreshed) {
                // A redraw that fails leaves the old label; the snapshot itself is written.
                try {
                    draw(win, static_cast<int>(position));
                } catch (const std::exception&) {
                }
            }
        }
    }
    return count;
}

double _page_typical_factor(KelvoranQt& win, const QString& pdf_key, int page_index)
{
    return engine(win)._page_typical_factor(pdf_key, page_index);
}

double _floor_height_for_page(KelvoranQt& win, const QString& pdf_key, int page_index)
{
    return engine(win)._floor_height_for_page(pdf_key, page_index);
}

ItemTotals _aggregate_totals_by_item(KelvoranQt& win)
{
    return engine(win)._aggregate_totals_by_item();
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.btn_typical_page, "action_set_page_typical_factor",
         [&win] { action_set_page_typical_factor(win); });
    bind(win, win.btn_floor_height, "action_set_page_floor_height",
         [&win] { action_set_page_floor_height(win); });
    // The debug entries are found by the operation name stored as a property, not through a
    // pointer. Every action below the window with that name is bound, but only if it exists by the
    // time this runs.
    for (QAction* action : win.findChildren<QAction*>()) {
        if (action->property(panels::PENDING_OPERATION_PROPERTY).toString() ==
            QLatin1String("action_show_footprint_debug"))
            bind(win, action, "action_show_footprint_debug", [&win] { action_show_footprint_debug(win); });
    }

    ItemFlowSeams& seams = item_flow_seams(win);
    // The seam functions use the window passed to them and capture nothing, so they hold no
    // reference to this function's argument.
    seams._recompute_measurements_values = [](KelvoranQt& w) { _recompute_measurements_values(w); };
    seams._effective_wall_measurement_height_m = [](KelvoranQt& w, int index) {
        return _effective_wall_measurement_height_m(w, index);
    };
    // The seam offers only the id filter. The PDF and page filters and the redraw flag keep their
    // defaults, so a refresh through it never redraws.
    seams._refresh_finish_layer_snapshots = [](KelvoranQt& w, const std::optional<std::vector<int>>& ids) {
        return _refresh_finish_layer_snapshots(w, ids);
    };
    _update_typical_button_state(win);
}

// ---- Page multipliers and floor heights -----------------------------------------------------------

void _update_typical_button_state(KelvoranQt& win)
{
    // A missing typical button skips only this block and does not return, because the floor height
    // button must still be updated at the end.
    if (win.btn_typical_page != nullptr) {
        const double f =
            win.pdf_section().current_pdf
                ? _page_typical_factor(win, *win.pdf_section().current_pdf, win.pdf_section().current_page)
                : 1.0;
        // The tolerance treats a factor that differs from 1 only by rounding as no multiplier. A
        // factor of 1.5 gets the active style; 1.0 gets the plain one.
        if (std::abs(f - 1.0) > 1e-9) {
            win.btn_typical_page->setText(QStringLiteral("Typical x%1").arg(shortest(f)));
            win.btn_typical_page->setToolTip(
                QStringLiteral("This page is counted %1 times in Budget and summaries.").arg(shortest(f)));
            win.btn_typical_page->setStyleSheet(QString::fromLatin1(kTypicalActiveStyle));
        } else {
            win.btn_typical_page->setText(QStringLiteral("Typical"));
            win.btn_typical_page->setToolTip(
                QStringLiteral("Set a multiplier for this PDF page, for identical typical floors."));
            // An empty style sheet drops the button's own rules, so it takes its look from the
            // application or its parents again.
            win.btn_typical_page->setStyleSheet(QString());
        }
    }
    _update_floor_height_button_state(win);
}

void _update_floor_height_button_state(KelvoranQt& win)
{
    if (win.btn_floor_height == nullptr)
        return;
    // Without an open PDF the height is 0, which leads to the plain button below, the same as for
    // a page with no height.
    const double h =
        win.pdf_section().current_pdf
            ? _floor_height_for_page(win, *win.pdf_section().current_pdf, win.pdf_section().current_page)
            : 0.0;
    if (h > 1e-9) {
        const QString length = format_length(h, win.standard_section().unit_system);
        win.btn_floor_height->setText(QStringLiteral("Floor %1").arg(length));
        win.btn_floor_height->setToolTip(
            QStringLiteral(
                "Floor height for this page is %1. Wall items can optionally use it with an offset.")
                .arg(length));
        win.btn_floor_height->setStyleSheet(QString::fromLatin1(kFloorActiveStyle));
    } else {
        win.btn_floor_height->setText(QStringLiteral("Floor H"));
        win.btn_floor_height->setToolTip(QStringLiteral(
            "Set the floor height for this PDF page. Wall items can optionally use it with an offset."));
        win.btn_floor_height->setStyleSheet(QString());
    }
}

void action_set_page_typical_factor(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf) {
        set_status(win, QStringLiteral("Typical: open a PDF page first."));
        return;
    }
    // The key and page are copied before the prompt opens, so the value goes to the page the user
    // was asked about.
    const QString pdf = *win.pdf_section().current_pdf;
    const int page = win.pdf_section().current_page;
    // The lower bound is 1, so this dialog cannot remove a page from the count; entering 1 puts
    // the button back to plain.
    const auto value = win.prompts.number(&win, QStringLiteral("Typical page multiplier"),
                                          QStringLiteral("Count this page how many times in Budget?"),
                                          _page_typical_factor(win, pdf, page), 1.0, 1000.0, 2);
    // Cancelling returns before the undo step is pushed, so it leaves no empty step in the
    // history.
    if (!value)
        return;
    // Snapshots hold the multipliers: without a step of its own, undoing the edit before this one
    // would silently bring the old multiplier back.
    state_controller::push_undo(win, QStringLiteral("Set page multiplier"));
    std::set<QString> loaded(win.pdf_section()._pdf_state.order.begin(),
                             win.pdf_section()._pdf_state.order.end());
    set_page_typical_factor_in_project(win.pdf_section().page_typical_factors, pdf, page, *value,
                                       win.pdf_section()._pdf_state.display_names(), loaded);
    _update_typical_button_state(win);
    win.refresh_summaries();
    win.autosave_project();
    set_status(win, QStringLiteral("Typical: page multiplier set to x%1.").arg(shortest(*value)));
}

void action_set_page_floor_height(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf) {
        set_status(win, QStringLiteral("Floor height: open a PDF page first."));
        return;
    }
    const QString pdf = *win.pdf_section().current_pdf;
    const int page = win.pdf_section().current_page;
    const QString system = win.standard_section().unit_system;
    // The prompt shows and takes the project's display unit while the stored heights are in
    // metres, so the value is converted on the way in and on the way out. The limits of 0 and 1000
    // apply to the display unit.
    const double current = length_to_display(_floor_height_for_page(win, pdf, page), system);
    const auto value = win.prompts.number(
        &win, QStringLiteral("Floor height"),
        QStringLiteral("Floor height for this PDF/page (%1), 0 clears:").arg(length_unit_label(system)),
        current, 0.0, 1000.0, 3);
    if (!value)
        return;
    state_controller::push_undo(win, QStringLiteral("Set floor height"));
    const double metres = length_from_display(*value, system);
    const QString key = page_factor_key(pdf, page);
    // Tested after conversion, in metres. Zero, a tiny value or a non-finite one removes the
    // entry, so no zero height is ever stored here; erasing a key that is absent does nothing.
    const bool cleared = !(std::isfinite(metres) && metres > 1e-9);
    if (cleared)
        win.pdf_section().page_floor_heights.erase(key);
    else
        win.pdf_section().page_floor_heights[key] = metres;
    // Wall heights can depend on the floor height, so the stored values are recomputed first; the
    // graphics and summaries that follow are then built from current values.
    _recompute_measurements_values(win);
    if (const auto& rebuild = item_flow_seams(win)._rebuild_measurement_graphics)
        rebuild(win);
    win.refresh_summaries();
    _update_floor_height_button_state(win);
    win.autosave_project();
    if (cleared)
        set_status(win, QStringLiteral("Floor height cleared for this page."));
    else
        set_status(
            win, QStringLiteral("Floor height set to %1 for this page.").arg(format_length(metres, system)));
}

// ---- Footprint debug ------------------------------------------------------------------------------

QString footprint_debug_text(KelvoranQt& win)
{
    if (!win.active_item_index || *win.active_item_index < 0 ||
        static_cast<std::size_t>(*win.active_item_index) >= win.takeoff_section().items.size())
        return QStringLiteral("Select an Area/Wall/Facade item first.");
    const int index = *win.active_item_index;
    const QString typ = win.takeoff_section().items[static_cast<std::size_t>(index)].typ;
    const QuantityEngine e = engine(win);
    const auto fixed3 = [](double v) { return QString::number(v, 'f', 3); };
    if (typ == QLatin1String("Area")) {
        int checked = 0;
        FootprintDetails total;
        for (const std::size_t at : e.index().measurements_of_item(index)) {
            const Measurement& m = win.takeoff_section().measurements[at];
            // Fewer than three points enclose no area. Skipped measurements are not counted
            // either: an item with one full outline and one of two points reports 1 checked.
            if (m.typ != QLatin1String("Area") || m.points.size() < 3)
                continue;
            ++checked;
            FootprintDetails one = e._area_wall_footprint_details(m);
            add_finite(total.masonry, one.masonry);
            add_finite(total.light, one.light);
            // The rows are moved out of this round's own result, which is discarded afterwards.
            for (FootprintRow& row : one.rows)
                total.rows.push_back(std::move(row));
        }
        // Also reached when the item has measurements but every one of them was skipped above.
        if (checked == 0)
            return QStringLiteral("No measurements on this area.");
        QStringList lines;
        lines << QStringLiteral("Area measurements checked: %1").arg(checked);
        lines << QStringLiteral("Area net deductions: masonry %1 m², light wall %2 m²")
                     .arg(fixed3(total.masonry), fixed3(total.light));
        if (!total.rows.empty()) {
            // The empty string becomes a blank line once the lines are joined, setting the wall
            // list apart from the totals.
            lines << QString() << QStringLiteral("Walls inside area:");
            for (const FootprintRow& row : total.rows)
                lines << QStringLiteral(" - %1: %2 m × %3 m = %4 m²")
                             .arg(row.item_name, fixed3(row.length_m), fixed3(row.width_m),
                                  fixed3(row.footprint_m2));
        }
        return lines.join(QLatin1Char('\n'));
    }
    if (typ == QLatin1String("Wall") || typ == QLatin1String("Facade") || typ == QLatin1String("Roof")) {
        // The call takes no item, so the figures are the same whichever wall, facade or roof item
        // is active.
        const auto [masonry, light] = e._global_wall_footprints();
        return QStringLiteral("Global footprint: masonry %1 m², light wall %2 m²")
            .arg(fixed3(masonry), fixed3(light));
    }
    return QStringLiteral("Footprint debug works only for Area/Wall/Roof items.");
}

void action_show_footprint_debug(KelvoranQt& win)
{
    win.prompts.information(&win, QStringLiteral("Footprint debug"), footprint_debug_text(win));
}

// Returns a reference into the window's quantity state, so it must not be kept beyond that state's
// life. The const overload gives read access only.
QuantityCalculator& quantity_calculator(KelvoranQt& win)
{
    return win._quantity_ui->_quantity_calc;
}

const QuantityCalculator& quantity_calculator(const KelvoranQt& win)
{
    return win._quantity_ui->_quantity_calc;
}

// The cache that the engine and the recomputes here use; touching it through this reference
// affects them as well.
QuantityCache& quantity_cache(KelvoranQt& win)
{
    return win._quantity_ui->cache;
}

const QuantityCache& quantity_cache(const KelvoranQt& win)
{
    return win._quantity_ui->cache;
}

} // namespace kelvoran::ui::quantity_controller
