#include "kelvoran/ui/earthworks/earthwork_controller.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/earthworks/level_model.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <cmath>

namespace kelvoran::ui::earthwork_controller {

namespace {

constexpr const char* kRefreshOperation = "refresh_earthwork_net_volumes";

// The level models that one-off calculators share, kept while their marks stay the same.
class LevelModelHolder : public QObject
{
public:
    explicit LevelModelHolder(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("earthwork_level_models"));
    }
    EarthworkLevelModelStore store;
};

QString two(double value)
{
    return QString::number(earthwork_finite(value), 'f', 2);
}

// A row's cells are only text: a cell that shows the same text already stays, so that a refill
// after an edit of a few earthworks among thousands makes no new cells.
void set_cell(QTableWidget& table, int row, int column, const QString& text)
{
    if (QTableWidgetItem* cell = table.item(row, column)) {
        if (cell->text() != text)
            cell->setText(text);
        return;
    }
    table.setItem(row, column, new QTableWidgetItem(text));
}

void fill_table(KelvoranQt& win)
{
    QTableWidget* table = win.earth_table;
    if (table == nullptr)
        return;
    const QSignalBlocker blocker(table);
    const QString system = win.unit_system;
    table->setRowCount(static_cast<int>(win.earthworks.size()));
    int row = 0;
    for (const EarthworkMeasurement& e : win.earthworks) {
        const double pxpm = scale(win, e);
        const QString kind = e.kind.toLower();
        const QString tool = earthwork_display_tool(kind);
        const bool plain_value =
            kind == QLatin1String("pipe") || kind == QLatin1String("cable") || kind == QLatin1String("road");
        const double gross = plain_value ? e.value : e.value + e.deducted;
        const QString code = (e.evs_class.isEmpty() ? e.evs_code : e.evs_class).trimmed();
        const QStringList cells{
            code,
            e.name,
            earthwork_kind_label(e.kind),
            two(earthwork_area_m2(e, pxpm) * area_factor(system)),
            two(earthwork_length_m(e, pxpm) * length_factor(system)),
            QString::number(earthwork_finite(e.depth) * length_factor(system), 'f', 3),
            two(convert_value_for_display(tool == QLatin1String("Level") ? QStringLiteral("Linear") : tool,
                                          gross, system)),
            two(convert_value_for_display(tool == QLatin1String("Level") ? QStringLiteral("Linear") : tool,
                                          e.deducted, system)),
            two(convert_value_for_display(tool == QLatin1String("Level") ? QStringLiteral("Linear") : tool,
                                          e.value, system)),
        };
        for (int column = 0; column < cells.size(); ++column)
            set_cell(*table, row, column, cells[column]);
        ++row;
    }
}

void bind_refresh(KelvoranQt& win)
{
    for (QPushButton* button : win.findChildren<QPushButton*>()) {
        if (button->property(panels::PENDING_OPERATION_PROPERTY).toString() ==
            QLatin1String(kRefreshOperation)) {
            bind(win, button, kRefreshOperation, [&win] { refresh_net_volumes(win); });
            mark_bound(button);
        }
    }
    for (QAction* action : win.findChildren<QAction*>()) {
        if (action->property(panels::PENDING_OPERATION_PROPERTY).toString() ==
            QLatin1String(kRefreshOperation)) {
            bind(win, action, kRefreshOperation, [&win] { refresh_net_volumes(win); });
            mark_bound(action);
        }
    }
}

} // namespace

double scale(const KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    const double value = scale_for(win._pdf_state, earthwork.pdf_path);
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

EarthworkLevelModelStore& level_models(KelvoranQt& win)
{
    auto* holder = win.findChild<LevelModelHolder*>(QStringLiteral("earthwork_level_models"),
                                                    Qt::FindDirectChildrenOnly);
    if (holder == nullptr)
        holder = new LevelModelHolder(&win);
    return holder->store;
}

EarthworkCalculator calculator(KelvoranQt& win)
{
    EarthworkCalculator result(
        win.earthworks, [&win](const QString& path) { return scale_for(win._pdf_state, path); },
        win.unit_system);
    result.share_level_models(&level_models(win));
    return result;
}

void recalculate(KelvoranQt& win, EarthworkMeasurement& earthwork)
{
    calculator(win).recalculate_earthwork(earthwork);
}

namespace {

// The window's results of the last full pass; a pass computes again only what an edit touched.
class PassCacheHolder : public QObject
{
public:
    explicit PassCacheHolder(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("earthwork_pass_cache"));
    }
    EarthworkPassCache cache;
};

} // namespace

EarthworkPassCache& pass_cache(KelvoranQt& win)
{
    auto* holder =
        win.findChild<PassCacheHolder*>(QStringLiteral("earthwork_pass_cache"), Qt::FindDirectChildrenOnly);
    if (holder == nullptr)
        holder = new PassCacheHolder(&win);
    return holder->cache;
}

void full_pass(KelvoranQt& win)
{
    earthwork_full_pass(
        win.earthworks, [&win](const QString& path) { return scale_for(win._pdf_state, path); },
        win.unit_system, &pass_cache(win));
}

void refresh_table(KelvoranQt& win)
{
    if (win.earth_table == nullptr)
        return;
    full_pass(win);
    fill_table(win);
    earthwork_tree::rebuild_items_list(win);
    refresh_level_ranges(win);
}

void refresh_level_ranges(KelvoranQt& win)
{
    QTableWidget* table = win.earth_level_table;
    if (table == nullptr)
        return;
    const QSignalBlocker blocker(table);
    const std::vector<LevelRange> ranges = earthwork_level_ranges(win.earthworks);
    table->setRowCount(static_cast<int>(ranges.size()));
    int row = 0;
    for (const LevelRange& range : ranges) {
        const QString text = QStringLiteral("%1 - %2")
                                 .arg(length_to_display(range.start, win.unit_system), 0, 'f', 2)
                                 .arg(length_to_display(range.end, win.unit_system), 0, 'f', 2);
        const QStringList cells{text, QString::number(range.existing), QString::number(range.planned)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* cell = new QTableWidgetItem(cells[column]);
            cell->setData(Qt::UserRole, QVariantList{range.start, range.end});
            table->setItem(row, column, cell);
        }
        ++row;
    }
}

void refresh_net_volumes(KelvoranQt& win)
{
    int nets = 0;
    for (const EarthworkMeasurement& e : win.earthworks) {
        if (e.net && e.kind.toLower() == QLatin1String("excavation"))
            ++nets;
    }
    // The notice recalculates, lists and draws them.
    announce(win, Change::EarthworksChanged);
    win.autosave_project();
    set_status(win, QStringLiteral("Earthworks refreshed. Recalculated %1 net excavation(s).").arg(nets));
}

double typical_factor(KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    return quantity_controller::_page_typical_factor(win, earthwork.pdf_path, earthwork.page_index);
}

void apply_field_ranges(KelvoranQt& win)
{
    const double limit = kMaxLevelMetres * length_factor(win.unit_system);
    for (QDoubleSpinBox* spin : {win.earth_existing_spin, win.earth_planned_spin}) {
        if (spin != nullptr)
            spin->setRange(-limit, limit);
    }
    if (win.earth_bottom_offset_spin != nullptr)
        win.earth_bottom_offset_spin->setRange(0.0, limit);
    if (win.earth_depth_spin != nullptr) {
        // The one depth field holds a bottom level in that mode, which may lie below 0.
        const bool level =
            win.earth_depth_mode_combo != nullptr &&
            win.earth_depth_mode_combo->currentData().toString() == QLatin1String("bottom_level");
        win.earth_depth_spin->setRange(level ? -limit : 0.0, limit);
    }
}

void on_change(KelvoranQt& win, Change changes)
{
    if (any_of(changes, Change::EarthworksChanged | Change::ScaleChanged | Change::UnitsChanged |
                            Change::HistoryRestored | Change::ProjectReplaced | Change::PdfRemoved)) {
        // Without the table the quantities are still brought up to date.
        if (win.earth_table == nullptr)
            full_pass(win);
        refresh_table(win);
    }
    earthwork_graphics::rebuild_graphics(win);
}

void on_workspace_changed(KelvoranQt& win, int index)
{
    if (win.measure_workspace_tabs == nullptr)
        return;
    if (win.measure_workspace_tabs->widget(index) == win.tab_earthworks && win.tab_earthworks != nullptr) {
        guarded_step(win, "_rebuild_earthwork_graphics",
                     [&win] { earthwork_graphics::rebuild_graphics(win); });
        // The table refresh brings the level ranges with it.
        guarded_step(win, "refresh_earthworks_table", [&win] { refresh_table(win); });
        return;
    }
    // Back on the measurements: their focus and look, a failure ending the step silently.
    try {
        if (const auto& clear = item_flow_seams(win)._clear_earthwork_active_focus)
            clear(win);
        if (const auto& redraw = item_flow_seams(win)._rebuild_measurement_graphics)
            redraw(win);
    } catch (...) {
        // The workspace is shown as it is.
    }
}

void connect_controls(KelvoranQt& win)
{
    bind_refresh(win);
    if (win.measure_workspace_tabs != nullptr)
        QObject::connect(win.measure_workspace_tabs, &QTabWidget::currentChanged, &win,
                         [&win](int index) { on_workspace_changed(win, index); });
    apply_field_ranges(win);
    if (win.earth_depth_mode_combo != nullptr)
        QObject::connect(win.earth_depth_mode_combo, &QComboBox::currentIndexChanged, &win,
                         [&win](int) { apply_field_ranges(win); });
}

} // namespace kelvoran::ui::earthwork_controller
