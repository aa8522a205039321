/*
 * Fills the two read-only lists of materials and work, one for the whole project and one for a
 * chosen phase. Both take the same path: collect_sublayer_lines sets up the quantity, note and
 * price sources and gathers the lines, and _fill_sublayer_table writes them under matching
 * headers. The phase list adds a filter, since the phase's measurement shares decide which
 * measurements are read and are handed on to the collector. Selecting a phase or typing in the
 * search ends in the same refresh, which works from the active phase id kept in the window. A
 * refresh that fills its table clears that view's out-of-date flag.
 */
#include "kelvoran/ui/budget/subcomponent_budget_view.h"

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/budget/budget_codes.h"
#include "kelvoran/budget/budget_notes.h"
#include "kelvoran/budget/phase_quantities.h"
#include "kelvoran/budget/subcomponent_quantities.h"
#include "kelvoran/earthworks/earthwork_services.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/phase_budget_view.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/widgets/row_heights.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTableWidget>

#include <array>
#include <cmath>

namespace kelvoran::ui::budget_controller {

namespace {

// No value gives an empty cell, which keeps a missing price or quantity apart from a real zero,
// shown as a number.
QString number_text(const std::optional<double>& value)
{
    if (!value)
        return {};
    return format_money_shown(*value);
}

// The shown texts of a line by header.
std::array<std::pair<const char*, QString>, 12> line_cells(const SublayerLine& line)
{
    // The titles have to equal the tables' header texts exactly, as cells are placed by comparing
    // them. The position in this list also matters: it is the column used when no header matches.
    // Comment is left blank for every line.
    return {{{"Code", line.code},
             {"Description", line.name},
             {"Quantity", number_text(line.quantity)},
             {"Unit", shown_unit_text(line.unit)},
             {"Material unit", number_text(line.material_unit)},
             {"Labor unit", number_text(line.labor_unit)},
             {"Material total", number_text(line.material_total)},
             {"Labor total", number_text(line.labor_total)},
             {"Total", number_text(line.total)},
             {"Comment", QString()},
             {"Category", line.category},
             {"Formula", line.formula}}};
}

} // namespace

std::vector<SublayerLine> collect_sublayer_lines(KelvoranQt& win, const std::set<int>* ids,
                                                 const MeasurementRatios* shares)
{
    // The sources build on one another, engine to phases to notes to sub-component quantities, so
    // the declarations have to keep this order.
    const QuantityEngine engine = quantity_controller::engine(win);
    const PhaseQuantities phases(engine);
    // Earthworks have no lines; their services are only there for the notes the quantities share.
    const ComputedEarthworkServices earthworks(win.takeoff_section().earthworks, win.pdf_section()._pdf_state,
                                               win.standard_section().unit_system);
    const BudgetNotes notes(phases, earthworks);
    const SubcomponentQuantities subs(notes, quantity_controller::quantity_calculator(win));
    const CodeMap& lookup = _budget_code_lookup(win);
    BudgetPriceBooks books;
    // Pointers into the price section, not copies of the rules; the books are used only within
    // this call.
    books.materials = &win.price_section().material_price_rules;
    books.labor = &win.price_section().labor_price_rules;
    books.active_book_name = win.price_section()._active_pricebook_name;
    // The collector gets pricing and code grouping as callables. They capture the window and the
    // lookup by reference, so they must not outlive this call.
    const SublayerSources sources{
        win,
        phases,
        subs,
        [&win](const SubComponent& component) {
            return pricebook_controller::_price_for_subcomponent_with_rules(win, component);
        },
        [&lookup, &win](const QString& code) {
            return _hierarchy_code_for_budget_group(lookup, win.standard_section().classification, code);
        },
        books};
    return _collect_sublayer_rows(sources, ids, shares);
}

void _fill_sublayer_table(QTableWidget& table, const std::vector<SublayerLine>& lines,
                          const std::optional<QBrush>& background)
{
    const QSignalBlocker blocker(&table);
    // Maps a cell's position in line_cells to a table column. It starts as the same position and
    // is replaced when a header matches; an empty line is enough to obtain the titles.
    std::array<int, 12> column_of{};
    const auto headers = line_cells(SublayerLine{});
    for (std::size_t k = 0; k < headers.size(); ++k) {
        column_of[k] = static_cast<int>(k);
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* header = table.horizontalHeaderItem(c);
            if (header != nullptr && header->text() == QLatin1String(headers[k].first))
                column_of[k] = c;
        }
    }
    // Going through zero rows removes the old items, so no text of the previous lines is left in a
    // column that gets no cell now.
    table.setRowCount(0);
    table.setRowCount(static_cast<int>(lines.size()));
    QFont font = table.font();
    // A font set in pixels reports a point size of -1 and is left as it is. Otherwise 95 percent
    // is cut to a whole number, at least 1: 10 points give 9.5 and then 9.
    if (font.pointSizeF() > 0)
        font.setPointSize(std::max(1, static_cast<int>(font.pointSizeF() * 0.95)));
    const QBrush brush = background.value_or(QBrush(QColor(QStringLiteral("#eef2f7"))));
    const QBrush text_colour(QColor(QStringLiteral("#000000")));
    for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
        const auto cells = line_cells(lines[static_cast<std::size_t>(r)]);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            // A title without a header may still hold a position past the last column: Formula, at
            // position 11, is skipped in a table of 8 columns.
            if (column_of[k] >= table.columnCount())
                continue;
            auto* item = new QTableWidgetItem(cells[k].second);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setFont(font);
            item->setBackground(brush);
            item->setForeground(text_colour);
            table.setItem(r, column_of[k], item);
        }
    }
    try {
        size_rows_to_contents(table);
        // Comes before the fixed widths, which it would otherwise overwrite.
        table.resizeColumnsToContents();
        // By header: the two tables need not hold their columns in the same order.
        for (const auto& [header, width] :
             {std::pair{"Description", 320}, {"Total", 120}, {"Category", 140}, {"Formula", 200}}) {
            for (int c = 0; c < table.columnCount(); ++c) {
                const QTableWidgetItem* item = table.horizontalHeaderItem(c);
                if (item != nullptr && item->text() == QLatin1String(header))
                    table.setColumnWidth(c, width);
            }
        }
    } catch (...) {
        // Sizing is cosmetic: the lines are in the table either way.
    }
}

void refresh_project_sublayers_view(KelvoranQt& win)
{
    if (win.table_project_sublayers == nullptr)
        return;
    _fill_sublayer_table(*win.table_project_sublayers, collect_sublayer_lines(win),
                         QBrush(QColor(QStringLiteral("#e6f0ff"))));
    // Cleared only after the table is filled, so an exception while collecting leaves the view
    // marked out of date. Without the table the function returns earlier and the flag stays too.
    win.session_section()._project_sublayers_dirty = false;
}

void refresh_phase_sublayers_view(KelvoranQt& win)
{
    if (win.phase_sublayer_list == nullptr || win.table_phase_sublayers == nullptr)
        return;
    refill_phase_list(win, *win.phase_sublayer_list, win.phase_sublayer_search,
                      win._phase_sublayer_active_id);
    // Read after the list has been refilled with this same id.
    if (!win._phase_sublayer_active_id) {
        const QSignalBlocker blocker(win.table_phase_sublayers);
        win.table_phase_sublayers->setRowCount(0);
        return;
    }
    const MeasurementRatios shares = phase_measurement_shares(win, *win._phase_sublayer_active_id);
    std::set<int> ids;
    // Only measurements with a share above zero are read: shares of 0.5 for id 4 and 0 for id 7
    // give the set {4}.
    for (const auto& [id, share] : shares) {
        if (share > 0.0)
            ids.insert(id);
    }
    // The set is passed even when empty. A phase without measurements then shows no lines, whereas
    // a null pointer would mean the whole project.
    _fill_sublayer_table(*win.table_phase_sublayers, collect_sublayer_lines(win, &ids, &shares),
                         QBrush(QColor(QStringLiteral("#e6f0ff"))));
    win.session_section()._phase_sublayers_dirty = false;
}

void _on_phase_sublayer_selected(KelvoranQt& win)
{
    const QListWidgetItem* current =
        win.phase_sublayer_list != nullptr ? win.phase_sublayer_list->currentItem() : nullptr;
    // The phase id is kept in the list item's user role. With no current item the id is cleared,
    // and the refresh empties the table.
    win._phase_sublayer_active_id =
        current != nullptr ? std::optional<int>(current->data(Qt::UserRole).toInt()) : std::nullopt;
    refresh_phase_sublayers_view(win);
}

void _on_phase_sublayer_search(KelvoranQt& win, const QString& text)
{
    // The active id goes along with the text to the filter; the refresh that follows works from
    // that id too.
    if (win.phase_sublayer_list != nullptr)
        filter_phase_list(*win.phase_sublayer_list, text, win._phase_sublayer_active_id);
    refresh_phase_sublayers_view(win);
}

void connect_subcomponent_budget_controls(KelvoranQt& win)
{
    if (win.phase_sublayer_list != nullptr)
        QObject::connect(win.phase_sublayer_list, &QListWidget::itemSelectionChanged, &win,
                         safe_slot(
                             QStringLiteral("_on_phase_sublayer_selected"),
                             [&win] { _on_phase_sublayer_selected(win); }, &win, true));
    if (win.phase_sublayer_search != nullptr) {
        QObject::connect(win.phase_sublayer_search, &QLineEdit::textChanged, &win,
                         safe_slot(
                             QStringLiteral("_on_phase_sublayer_search"),
                             [&win](const QString& text) { _on_phase_sublayer_search(win, text); }, &win,
                             true));
        mark_bound(win.phase_sublayer_search);
    }
}

} // namespace kelvoran::ui::budget_controller
