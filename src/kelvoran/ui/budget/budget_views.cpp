// The project budget table rebuilt from the take-off: the steps that read the window (code clean-up,
// measurement values, opening links), one complete build of the row set in the core, then the
// table, the row map and the caches all replaced together. A build that fails replaces nothing.

#include "kelvoran/budget/budget_leaves.h"
#include "kelvoran/budget/budget_notes.h"
#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/budget/budget_search.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/budget/budget_utils.h"
#include "kelvoran/budget/phase_budget.h"
#include "kelvoran/budget/phase_quantities.h"
#include "kelvoran/budget/subcomponent_quantities.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/earthworks/earthwork_services.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/project/budget_history.h"
#include "kelvoran/quantities/quantity_engine.h"

#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/auto/auto_worker.h"
#include "kelvoran/ui/budget/budget_build.h"
#include "kelvoran/ui/budget/budget_build_worker.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/budget_pricebooks.h"
#include "kelvoran/ui/budget/budget_versions_view.h"
#include "kelvoran/ui/budget/phase_budget_view.h"
#include "kelvoran/ui/budget/planyard_budget_view.h"
#include "kelvoran/ui/budget/project_leaves.h"
#include "kelvoran/ui/budget/subcomponent_budget_view.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/openings/opening_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/quantities/summary_controller.h"
#include "kelvoran/ui/widgets/model_change_watch.h"
#include "kelvoran/ui/widgets/row_heights.h"
#include "kelvoran/ui/widgets/sheet_number_role.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>

#include <array>
#include <limits>
#include <map>
#include <set>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran::ui::budget_controller {

namespace {

// The change counts, kept on the window itself: they live and die with the project state they count.
constexpr const char* kInputsGeneration = "budget_inputs_generation";
constexpr const char* kBuiltGeneration = "budget_built_generation";

// The engine, phase quantities, earthwork services, notes and sub-component quantities one build
// reads, made once and handed to run; the project budget and the phase budget are built over the
// same sources, so a phase is priced from the same quantities as the project.
template <class Run> auto with_leaf_parts(const BudgetBuildParts& parts, Run&& run)
{
    const QuantityEngine engine(parts.state, parts.cache);
    const PhaseQuantities phases(engine);
    const ComputedEarthworkServices earthworks(parts.state.earthworks, parts.state._pdf_state,
                                               parts.state.unit_system);
    const BudgetNotes notes(phases, earthworks);
    const SubcomponentQuantities subs(notes, parts.calculator);
    const BudgetLeafSources sources{parts.state,      parts.codes, subs,
                                    parts.calculator, earthworks,  parts.price_for};
    const EvsCodeServices services = evs_code_services(parts.codes, parts.state.sublayer_code_format);
    return run(engine, phases, sources, services);
}

BudgetBuildParts window_parts(KelvoranQt& win)
{
    return {win, win, quantity_controller::quantity_cache(win), quantity_controller::quantity_calculator(win),
            [&win](const SubComponent& component) {
                return pricebook_controller::_price_for_subcomponent(win, component);
            }};
}

// Steps 6 to 18 over the window's own state, the earthworks recalculated first.
template <class Run> auto with_leaf_sources(KelvoranQt& win, Run&& run)
{
    recalculate_earthworks(win);
    return with_leaf_parts(window_parts(win), std::forward<Run>(run));
}

QFont cell_font(const QTableWidget& table)
{
    QFont font = table.font();
    if (font.pointSizeF() > 0)
        font.setPointSize(std::max(1, static_cast<int>(font.pointSizeF() * 0.95)));
    return font;
}

} // namespace

// The budget prices what the earthworks measure now: each is recalculated first.
void recalculate_earthworks(ProjectState& state)
{
    const EarthworkCalculator recalculation(
        state.earthworks, [&state](const QString& path) { return scale_for(state._pdf_state, path); },
        state.unit_system);
    for (EarthworkMeasurement& earthwork : state.earthworks) {
        if (!earthwork_is_level_mark_kind(earthwork.kind))
            recalculation.recalculate_earthwork(earthwork);
    }
}

BuiltBudget build_budget_over(const BudgetBuildParts& parts, const BudgetPriceBooks& books)
{
    return with_leaf_parts(parts, [&parts, &books](const QuantityEngine& engine, const PhaseQuantities&,
                                                   const BudgetLeafSources& sources,
                                                   const EvsCodeServices& services) {
        BudgetLeafScope scope;
        scope.include_openings = true;
        scope.totals_by_item = engine._aggregate_totals_by_item().entries();

        BudgetRefreshInput input;
        EvsSummaryBuild build = collect_evs_summary_rows(sources, scope, services,
                                                         {&input.evs_row_items, &input.evs_row_sources});
        BuiltBudget built;
        built.notice = std::move(build.notice);
        input.evs_rows = std::move(build.rows);
        input.budget = &parts.state;
        input.lookup = services.lookup;
        const CodeSystemState& codes = parts.codes;
        input.chain_codes = [&codes](const QString& code) { return evs_chain_codes(codes, code); };
        input.books = books;
        input.procurement_packages = &parts.state.procurement_packages;
        input.item_count = static_cast<int>(parts.state.items.size());
        built.set = build_budget_row_set(input);
        built.code_tree_rows = std::make_shared<const std::vector<BudgetRow>>(std::move(input.evs_rows));
        static const CodeMap no_codes;
        built.view =
            budget_table_view(built.set, parts.state, parts.state.procurement_packages,
                              services.lookup != nullptr ? *services.lookup : no_codes, input.item_count);
        return built;
    });
}

EvsSummaryBuild _collect_evs_summary_rows(KelvoranQt& win, const BudgetLeafScope& scope,
                                          const EvsSummaryRowMaps& maps)
{
    return with_leaf_sources(win, [&scope, &maps](const QuantityEngine&, const PhaseQuantities&,
                                                  const BudgetLeafSources& sources,
                                                  const EvsCodeServices& services) {
        return collect_evs_summary_rows(sources, scope, services, maps);
    });
}

BudgetLeafCollection _collect_project_budget_leaves(KelvoranQt& win)
{
    return with_leaf_sources(win, [](const QuantityEngine& engine, const PhaseQuantities&,
                                     const BudgetLeafSources& sources, const EvsCodeServices&) {
        BudgetLeafScope scope;
        scope.include_openings = true;
        scope.totals_by_item = engine._aggregate_totals_by_item().entries();
        return collect_budget_leaves(sources, scope);
    });
}

namespace {

// The number cells that keep their figure beside the rounded text.
constexpr std::array kFigureColumns{BUDGET_QUANTITY_COL,    BUDGET_MATERIAL_UNIT_COL,
                                    BUDGET_LABOR_UNIT_COL,  BUDGET_MATERIAL_TOTAL_COL,
                                    BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL};

// The cells a table was last filled with, and whether anything else changed its cells or rows
// since: a refill after an edit then makes only the cells whose view changed, instead of all of a
// budget's thousands of rows. Lives with the table as a child object.
class FilledBudgetCells : public QObject
{
public:
    explicit FilledBudgetCells(QTableWidget& table)
        : QObject(&table)
    {
        setObjectName(QStringLiteral("_filled_budget_cells"));
        watch_model_changes(
            table.model(), this,
            [this](int first, int last, const QList<int>&) {
                if (filling || all_changed)
                    return;
                for (int r = std::max(0, first); r <= last && r < static_cast<int>(row_changed.size()); ++r)
                    row_changed[static_cast<std::size_t>(r)] = true;
            },
            [this] {
                if (!filling)
                    all_changed = true;
            });
    }

    std::vector<BudgetRowView> rows;
    std::vector<bool> row_changed;
    bool all_changed = true;
    bool filling = false;
    // The rows any cell was made of since the figures were last given, and the figures each row's
    // number cells were given then.
    std::vector<bool> made;
    std::vector<std::array<double, kFigureColumns.size()>> figures;
};

FilledBudgetCells& filled_cells(QTableWidget& table)
{
    auto* cells = table.findChild<FilledBudgetCells*>(QStringLiteral("_filled_budget_cells"),
                                                      Qt::FindDirectChildrenOnly);
    return cells != nullptr ? *cells : *new FilledBudgetCells(table);
}

QTableWidgetItem* cell_item(const BudgetCellView& cell, const QFont& font, const QFont& bold)
{
    auto* item = new QTableWidgetItem(cell.text);
    item->setFont(cell.bold ? bold : font);
    item->setTextAlignment(cell.right_aligned ? Qt::AlignRight | Qt::AlignVCenter
                                              : Qt::AlignLeft | Qt::AlignVCenter);
    if (!cell.tooltip.isEmpty())
        item->setToolTip(cell.tooltip);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (cell.editable) {
        flags |= Qt::ItemIsEditable;
        if (cell.item_index)
            item->setData(Qt::UserRole, *cell.item_index);
    }
    item->setFlags(flags);
    item->setBackground(QColor::fromRgb(cell.background));
    item->setForeground(QColor::fromRgb(cell.foreground));
    return item;
}

} // namespace

namespace {

void fill_budget_table(QTableWidget& table, std::vector<BudgetRowView> view)
{
    const QFont font = cell_font(table);
    QFont bold = font;
    bold.setBold(true);
    FilledBudgetCells& filled = filled_cells(table);
    filled.filling = true;
    table.setUpdatesEnabled(false);
    const int count = static_cast<int>(view.size());
    // The same rows as the last fill, untouched since: only the cells whose view changed are made.
    const bool in_place = !filled.all_changed && filled.rows.size() == view.size() &&
                          table.rowCount() == count && table.columnCount() >= BUDGET_COLUMN_COUNT;
    if (!in_place) {
        table.clearContents();
        table.setRowCount(count);
    }
    // Made since the figures were last given: those rows are given theirs again.
    if (in_place)
        filled.made.resize(view.size(), true);
    else
        filled.made.assign(view.size(), true);
    for (int r = 0; r < count; ++r) {
        const std::size_t row = static_cast<std::size_t>(r);
        const bool whole_row = !in_place || filled.row_changed[row];
        if (!whole_row && filled.rows[row] == view[row])
            continue;
        for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c) {
            const BudgetCellView& cell = view[row][static_cast<std::size_t>(c)];
            if (whole_row || !(filled.rows[row][static_cast<std::size_t>(c)] == cell) ||
                table.item(r, c) == nullptr) {
                table.setItem(r, c, cell_item(cell, font, bold));
                filled.made[row] = true;
            }
        }
    }
    table.setUpdatesEnabled(true);
    filled.rows = std::move(view);
    filled.row_changed.assign(filled.rows.size(), false);
    filled.all_changed = false;
    filled.filling = false;
}

// A number cell's figure; NaN for a cell without a finite number.
double figure_of(const BudgetRow& row, int column)
{
    if (column >= static_cast<int>(row.size()))
        return std::numeric_limits<double>::quiet_NaN();
    const BudgetCell& cell = row[static_cast<std::size_t>(column)];
    return cell.is_number() && std::isfinite(cell.number()) ? cell.number()
                                                            : std::numeric_limits<double>::quiet_NaN();
}

bool same_figure(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Each number cell keeps its figure unrounded beside the text that shows it rounded, for a sheet
// written from the table. A row the last fill left alone keeps the figures it was given when they
// are still the row's: on a budget of thousands of rows an edit changes a few.
void give_cells_their_figures(QTableWidget& table, const std::vector<BudgetRow>& rows)
{
    FilledBudgetCells& filled = filled_cells(table);
    const int count = std::min(table.rowCount(), static_cast<int>(rows.size()));
    const bool known = filled.made.size() == static_cast<std::size_t>(table.rowCount()) &&
                       filled.figures.size() == filled.made.size();
    std::vector<std::array<double, kFigureColumns.size()>> given(static_cast<std::size_t>(table.rowCount()));
    for (auto& row : given)
        row.fill(std::numeric_limits<double>::quiet_NaN());
    for (int r = 0; r < count; ++r) {
        const std::size_t row = static_cast<std::size_t>(r);
        for (std::size_t k = 0; k < kFigureColumns.size(); ++k)
            given[row][k] = figure_of(rows[row], kFigureColumns[k]);
        if (known && !filled.made[row] &&
            std::equal(given[row].begin(), given[row].end(), filled.figures[row].begin(), same_figure))
            continue;
        for (std::size_t k = 0; k < kFigureColumns.size(); ++k) {
            QTableWidgetItem* item = table.item(r, kFigureColumns[k]);
            if (item != nullptr && !std::isnan(given[row][k]))
                item->setData(kSheetNumberRole, given[row][k]);
        }
    }
    filled.figures = std::move(given);
    filled.made.assign(filled.figures.size(), false);
}

} // namespace

void _fill_budget_table(QTableWidget& table, const std::vector<BudgetRowView>& view)
{
    fill_budget_table(table, view);
}

namespace {

// Once: sized to the contents, then the wide columns set; later refreshes keep what the user set.
void size_columns_once(KelvoranQt& win)
{
    // A table holding only the project total is not sized: its widths would cut the codes and
    // descriptions of the first real budget.
    if (win._budget_columns_sized || win.table_budget->rowCount() < 2)
        return;
    guarded_step(win, nullptr, [&win] {
        QTableWidget& table = *win.table_budget;
        size_rows_to_contents(table);
        table.resizeColumnsToContents();
        table.setColumnWidth(1, 480);
        table.setColumnWidth(8, 100);
        table.setColumnWidth(9, 220);
        table.setColumnWidth(10, 180);
        table.setColumnWidth(11, 180);
    });
    win._budget_columns_sized = true;
}

} // namespace

QString _active_budget_subtab_text(KelvoranQt& win)
{
    if (win.budget_tabs == nullptr || win.budget_tabs->count() == 0)
        return {};
    return win.budget_tabs->tabText(win.budget_tabs->currentIndex());
}

void _mark_budget_dependent_views_dirty(KelvoranQt& win)
{
    win.session_section()._phase_budget_dirty = true;
    win.session_section()._project_sublayers_dirty = true;
    win.session_section()._phase_sublayers_dirty = true;
}

void _refresh_active_budget_dependent_view(KelvoranQt& win)
{
    const QString shown = _active_budget_subtab_text(win);
    if (shown == QLatin1String("Phase budget"))
        guarded_step(win, nullptr, [&win] { refresh_phase_budget_view(win, true); });
    else if (shown == QLatin1String("Project sublayers"))
        guarded_step(win, nullptr, [&win] { refresh_project_sublayers_view(win); });
    else if (shown == QLatin1String("Phase sublayers"))
        guarded_step(win, nullptr, [&win] { refresh_phase_sublayers_view(win); });
    else if (shown == QLatin1String("Planyard export"))
        guarded_step(win, nullptr, [&win] { _refresh_planyard_budget_view(win); });
}

namespace {

// One phase's rows over sources already made; the single phase and the groups of an export share it.
PhaseBudgetBuild phase_rows_over(const ProjectState& state, const BudgetPriceBooks& books,
                                 const QuantityEngine& engine, const PhaseQuantities& phases,
                                 const BudgetLeafSources& sources, const EvsCodeServices& services,
                                 const MeasurementRatios& shares,
                                 const std::map<int, double>& earthwork_shares,
                                 const PhaseBudgetOptions& options, PhaseCentCarry* carry = nullptr)
{
    PhaseBudgetBuild out;
    std::set<int> in_phase;
    std::map<int, double> totals;
    for (const Measurement& measurement : state.measurements) {
        const double share = share_in(shares, measurement.id);
        if (share <= 0.0)
            continue;
        in_phase.insert(measurement.id);
        double multiplier = 1.0;
        try {
            multiplier = engine._page_typical_factor(measurement.pdf_path, measurement.page_index);
        } catch (const std::exception&) {
            multiplier = 1.0;
        }
        const double quantity = phases._phase_effective_measurement_value(measurement, share, shares);
        totals[measurement.item_idx] += quantity * multiplier;
        if (out.contributions.size() < 50)
            out.contributions.push_back(
                {measurement.id, measurement.item_idx, quantity, share, quantity * multiplier});
    }
    out.item_totals = static_cast<int>(totals.size());
    out.measurements = static_cast<int>(in_phase.size());
    BudgetLeafScope scope;
    scope.include_openings = options.include_openings;
    scope.totals_by_item.assign(totals.begin(), totals.end());
    scope.measurement_filter = &in_phase;
    scope.measurement_ratios = shares.empty() ? nullptr : &shares;
    scope.earthwork_ratios = earthwork_shares.empty() ? nullptr : &earthwork_shares;
    std::vector<std::optional<int>> row_items;
    std::vector<std::vector<int>> row_sources;
    EvsSummaryBuild build = collect_evs_summary_rows(sources, scope, services, {&row_items, &row_sources});
    std::vector<BudgetRow> priced = _apply_phase_budget_prices(state, books, &state.procurement_packages,
                                                               build.rows, &row_sources, carry);
    if (!options.hide_empty_branches) {
        row_sources.resize(priced.size());
        out.rows = std::move(priced);
        out.row_sources = std::move(row_sources);
        return out;
    }
    BudgetDisplayRows shown = _filter_budget_display_rows(priced, row_items, row_sources);
    out.rows = std::move(shown.rows);
    out.row_sources = std::move(shown.row_sources);
    return out;
}

} // namespace

PhaseBudgetBuild build_phase_budget_rows(KelvoranQt& win, const MeasurementRatios& shares,
                                         const std::map<int, double>& earthwork_shares,
                                         const PhaseBudgetOptions& options)
{
    return with_leaf_sources(win, [&](const QuantityEngine& engine, const PhaseQuantities& phases,
                                      const BudgetLeafSources& sources, const EvsCodeServices& services) {
        const WindowPriceBooks prices(win);
        return phase_rows_over(win, prices.books, engine, phases, sources, services, shares, earthwork_shares,
                               options);
    });
}

std::vector<PhaseBudgetBuild> build_phase_group_budget_rows(KelvoranQt& win,
                                                            const std::vector<PhaseGroupShares>& groups,
                                                            const PhaseBudgetOptions& options)
{
    return with_leaf_sources(win, [&](const QuantityEngine& engine, const PhaseQuantities& phases,
                                      const BudgetLeafSources& sources, const EvsCodeServices& services) {
        std::vector<PhaseBudgetBuild> builds;
        builds.reserve(groups.size());
        PhaseCentCarry carry;
        const WindowPriceBooks prices(win);
        for (const PhaseGroupShares& group : groups)
            builds.push_back(phase_rows_over(win, prices.books, engine, phases, sources, services,
                                             group.shares, group.earthwork_shares, options, &carry));
        return builds;
    });
}

namespace {

// What each listed phase carries on, remembered for the budget build and the phases' shares it was
// priced over: stepping through the phases, or coming back to one, prices only the phases not yet
// priced, not every phase before the one shown.
class PhaseCarryCache : public QObject
{
public:
    explicit PhaseCarryCache(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("phase_cent_carry"));
    }

    std::uint64_t generation = 0;
    PhaseBudgetOptions options;
    // Per listed phase: the shares it was priced over and the carry after it.
    PhaseCarrySteps after;
};

bool same_shares(const PhaseGroupShares& a, const PhaseGroupShares& b)
{
    return a.shares == b.shares && a.earthwork_shares == b.earthwork_shares;
}

PhaseCarryCache& carry_cache(KelvoranQt& win)
{
    if (auto* found = win.findChild<QObject*>(QStringLiteral("phase_cent_carry"), Qt::FindDirectChildrenOnly))
        return *static_cast<PhaseCarryCache*>(found);
    return *new PhaseCarryCache(&win);
}

// The cache of the budget now current, emptied when it was of another build or other options; none
// while the budget is out of date (then no build names what the phases were priced over).
PhaseCarryCache* current_carry_cache(KelvoranQt& win, const PhaseBudgetOptions& options)
{
    if (!budget_rows_current(win))
        return nullptr;
    PhaseCarryCache* cache = &carry_cache(win);
    if (cache->generation != budget_inputs_generation(win) ||
        cache->options.include_openings != options.include_openings ||
        cache->options.hide_empty_branches != options.hide_empty_branches) {
        cache->after.clear();
        cache->generation = budget_inputs_generation(win);
        cache->options = options;
    }
    return cache;
}

} // namespace

std::optional<ListedPhasePricing>
price_listed_phases_over(const BudgetBuildParts& parts, const BudgetPriceBooks& books,
                         const std::vector<PhaseGroupShares>& listed, const PhaseBudgetOptions& options,
                         PhaseCarrySteps known, const std::atomic<bool>* cancel)
{
    if (listed.empty())
        return ListedPhasePricing{};
    return with_leaf_parts(
        parts,
        [&](const QuantityEngine& engine, const PhaseQuantities& phases, const BudgetLeafSources& sources,
            const EvsCodeServices& services) -> std::optional<ListedPhasePricing> {
            std::size_t kept = 0;
            while (kept + 1 < listed.size() && kept < known.size() &&
                   same_shares(known[kept]->shares, listed[kept]))
                ++kept;
            known.resize(kept);
            PhaseCentCarry carry = kept > 0 ? known[kept - 1]->carry : PhaseCentCarry{};
            // The phases before the last are priced only for what they carry.
            for (std::size_t i = kept; i + 1 < listed.size(); ++i) {
                if (cancel != nullptr && cancel->load())
                    return std::nullopt;
                phase_rows_over(parts.state, books, engine, phases, sources, services, listed[i].shares,
                                listed[i].earthwork_shares, options, &carry);
                known.push_back(std::make_shared<const PhaseCarryStep>(PhaseCarryStep{listed[i], carry}));
            }
            ListedPhasePricing out;
            out.build =
                phase_rows_over(parts.state, books, engine, phases, sources, services, listed.back().shares,
                                listed.back().earthwork_shares, options, &carry);
            known.push_back(
                std::make_shared<const PhaseCarryStep>(PhaseCarryStep{listed.back(), std::move(carry)}));
            out.steps = std::move(known);
            return out;
        });
}

PhaseCarrySteps known_phase_carries(KelvoranQt& win, const PhaseBudgetOptions& options)
{
    const PhaseCarryCache* cache = current_carry_cache(win, options);
    return cache != nullptr ? cache->after : PhaseCarrySteps{};
}

void keep_phase_carries(KelvoranQt& win, const PhaseBudgetOptions& options, PhaseCarrySteps steps)
{
    if (PhaseCarryCache* cache = current_carry_cache(win, options))
        cache->after = std::move(steps);
}

PhaseBudgetBuild build_listed_phase_budget_rows(KelvoranQt& win, const std::vector<PhaseGroupShares>& listed,
                                                const PhaseBudgetOptions& options)
{
    if (listed.empty())
        return {};
    recalculate_earthworks(win);
    const WindowPriceBooks prices(win);
    std::optional<ListedPhasePricing> priced = price_listed_phases_over(
        window_parts(win), prices.books, listed, options, known_phase_carries(win, options));
    keep_phase_carries(win, options, std::move(priced->steps));
    return std::move(priced->build);
}

void prepare_budget_build(KelvoranQt& win)
{
    // Steps 1 to 4 each stand alone: a failure there leaves the rest of the refresh to run.
    guarded_step(win, "refresh_budget_codes", [&win] {
        if (win.standard_section().classification != QLatin1String("EVS"))
            code_controller::normalize_codes_non_evs(win);
    });
    // Against the codes the last refresh showed; the stores follow the renamed rows.
    guarded_step(win, "refresh_budget_manual_codes", [&win] {
        static const CodeMap no_codes;
        const EvsCodeServices services = evs_code_services(win, win.standard_section().sublayer_code_format);
        renumber_manual_budget_codes(win, services.lookup != nullptr ? *services.lookup : no_codes,
                                     win.standard_section().sublayer_code_format);
    });
    // No measurement value is recomputed here: the take-off keeps its values current, and a build
    // must not change one (a page without a scale would read 0 for a value measured elsewhere).
    guarded_step(win, "refresh_budget_links", [&win] { opening_controller::_ensure_opening_links(win); });
    recalculate_earthworks(win);
}

void refresh_budget_views(KelvoranQt& win)
{
    prepare_budget_build(win);
    BuiltBudget built;
    try {
        const WindowPriceBooks prices(win);
        built = build_budget_over(window_parts(win), prices.books);
    } catch (const std::exception& failure) {
        // The last complete budget stays on screen and in every reader; only the mark says it is
        // out of date.
        win._log_exception(QStringLiteral("refresh_budget_views"), failure);
        win.session_section()._budget_dirty = true;
        set_status(
            win, QStringLiteral("Budget not refreshed: %1. See log.").arg(QString::fromUtf8(failure.what())));
        throw;
    }
    apply_built_budget(win, std::move(built), budget_inputs_generation(win));
}

std::uint64_t budget_inputs_generation(const KelvoranQt& win)
{
    return win.property(kInputsGeneration).toULongLong();
}

namespace {

// What a build that lands takes the place of. On a large budget freeing the old rows, their
// sources and the e-mail cache is a good part of the landing; nothing reads them any more, so they
// are freed on a worker while the window goes on.
struct RetiredBudgetRows
{
    std::vector<BudgetRow> rows;
    std::vector<BudgetRow> all_rows;
    std::vector<std::vector<int>> sources;
    std::map<QString, int> code_to_row;
    std::shared_ptr<const std::vector<BudgetRow>> code_tree_rows;
    std::optional<EmailBudgetCache> email_cache;
};

void free_on_worker(std::unique_ptr<RetiredBudgetRows> retired)
{
    QThreadPool::globalInstance()->start([retired = retired.release()] { delete retired; });
}

} // namespace

void apply_built_budget(KelvoranQt& win, BuiltBudget built, std::uint64_t generation)
{
    if (built.notice)
        set_status(win, *built.notice);
    if (win.table_budget != nullptr) {
        const QSignalBlocker blocker(win.table_budget);
        win._filling_budget = true;
        try {
            fill_budget_table(*win.table_budget, std::move(built.view.rows));
            // The figures are part of the fill: they do not count as a change of the rows.
            FilledBudgetCells& filled = filled_cells(*win.table_budget);
            filled.filling = true;
            give_cells_their_figures(*win.table_budget, built.set.rows);
            filled.filling = false;
            size_columns_once(win);
        } catch (...) {
            win._filling_budget = false;
            throw;
        }
        win._filling_budget = false;
    }
    auto retired = std::make_unique<RetiredBudgetRows>();
    retired->rows.swap(win.budget_section()._last_budget_evs_rows);
    retired->all_rows.swap(win.budget_section()._last_budget_all_evs_rows);
    retired->sources.swap(win.budget_section()._budget_row_sources);
    retired->code_to_row.swap(win.budget_section()._budget_code_to_row);
    retired->code_tree_rows.swap(win.budget_section()._budget_code_tree_rows);
    if (built.set.email_cache_built)
        retired->email_cache.emplace(
            std::exchange(win.budget_section()._email_budget_cache, EmailBudgetCache{}));
    store_budget_row_set(win, std::move(built.set));
    win.budget_section()._budget_code_tree_rows = std::move(built.code_tree_rows);
    win.budget_section()._budget_code_to_row = std::move(built.view.code_to_row);
    free_on_worker(std::move(retired));
    win.setProperty(kBuiltGeneration, QVariant::fromValue<qulonglong>(generation));
    if (win.budget_search != nullptr)
        guarded_step(win, nullptr, [&win] { _on_budget_search(win, win.budget_search->text()); });

    _mark_budget_dependent_views_dirty(win);
    if (_active_budget_subtab_text(win) == QLatin1String("Phase budget"))
        guarded_step(win, "refresh_phase_budget_view", [&win] { refresh_phase_budget_view(win, false); });
    if (_active_budget_subtab_text(win) == QLatin1String("Planyard export"))
        guarded_step(win, "_refresh_planyard_budget_view", [&win] { _refresh_planyard_budget_view(win); });
    if (_active_budget_subtab_text(win) == QLatin1String("Project sublayers"))
        guarded_step(win, "refresh_project_sublayers_view", [&win] { refresh_project_sublayers_view(win); });
    if (_active_budget_subtab_text(win) == QLatin1String("Phase sublayers"))
        guarded_step(win, "refresh_phase_sublayers_view", [&win] { refresh_phase_sublayers_view(win); });
    if (_active_budget_subtab_text(win) == QLatin1String("Budget versions"))
        guarded_step(win, "refresh_budget_version_controls",
                     [&win] { refresh_budget_version_controls(win); });
}

void note_budget_inputs_changed(KelvoranQt& win)
{
    win.setProperty(kInputsGeneration, win.property(kInputsGeneration).toULongLong() + 1);
}

bool budget_rows_current(const KelvoranQt& win)
{
    const QVariant built = win.property(kBuiltGeneration);
    return built.isValid() && built.toULongLong() == win.property(kInputsGeneration).toULongLong() &&
           !win.session_section()._budget_dirty && !win.budget_section()._last_budget_evs_rows.empty();
}

const BudgetSection& current_budget(KelvoranQt& win)
{
    if (win._refreshing_budget_views || budget_rows_current(win))
        return win;
    try {
        win._refresh_budget_views(true);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("current_budget"), failure);
    }
    return win;
}

QString _table_row_text(const QTableWidget& table, int row)
{
    QStringList texts;
    for (int c = 0; c < table.columnCount(); ++c) {
        if (const QTableWidgetItem* item = table.item(row, c))
            texts.push_back(item->text());
    }
    return texts.join(QLatin1Char(' ')).toLower();
}

void _apply_budget_table_search(QTableWidget* table, const QString& text)
{
    if (table == nullptr)
        return;
    const int rows = table->rowCount();
    const bool blank = budget_search_words(text).isEmpty();
    QStringList texts;
    QStringList codes;
    if (!blank) {
        texts.reserve(rows);
        codes.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            texts.push_back(_table_row_text(*table, r));
            const QTableWidgetItem* code = table->item(r, BUDGET_CODE_COL);
            codes.push_back(code != nullptr ? code->text().trimmed() : QString());
        }
    }
    const std::vector<bool> shown = blank ? std::vector<bool>(static_cast<std::size_t>(rows), true)
                                          : budget_search_visible_rows(texts, codes, text);
    table->setUpdatesEnabled(false);
    for (int r = 0; r < rows; ++r) {
        const bool hide = !shown[static_cast<std::size_t>(r)];
        if (table->isRowHidden(r) != hide)
            table->setRowHidden(r, hide);
    }
    table->setUpdatesEnabled(true);
}

void _on_budget_search(KelvoranQt& win, const QString& text)
{
    _apply_budget_table_search(win.table_budget, text);
}

void set_auto_budget_refresh_mode(KelvoranQt& win, const QString& mode, bool autosave)
{
    const QString chosen = budget_refresh_mode(mode, true);
    win.performance_section()._auto_budget_refresh_mode = chosen;
    win.performance_section()._auto_budget_refresh_enabled = chosen == QLatin1String("auto");
    if (chosen != QLatin1String("auto")) {
        guarded_step(win, nullptr, [&win] {
            if (win._budget_refresh_timer != nullptr)
                win._budget_refresh_timer->stop();
        });
    } else if (win.session_section()._budget_dirty) {
        summary_controller::_schedule_budget_refresh(win, 250);
    }
    update_performance_toggle_buttons(win);
    if (autosave)
        guarded_step(win, nullptr, [&win] { win.autosave_project(); });
}

void set_auto_budget_refresh_enabled(KelvoranQt& win, bool enabled)
{
    win.performance_section()._auto_budget_refresh_mode =
        enabled ? QStringLiteral("auto") : QStringLiteral("off");
    win.performance_section()._auto_budget_refresh_enabled = enabled;
    if (!enabled) {
        guarded_step(win, nullptr, [&win] {
            if (win._budget_refresh_timer != nullptr)
                win._budget_refresh_timer->stop();
        });
    } else if (win.session_section()._budget_dirty) {
        summary_controller::_schedule_budget_refresh(win, 250);
    }
    update_performance_toggle_buttons(win);
}

void cycle_auto_budget_refresh_mode(KelvoranQt& win)
{
    const QString mode = win._budget_refresh_mode();
    const QString next = mode == QLatin1String("auto")     ? QStringLiteral("manual")
                         : mode == QLatin1String("manual") ? QStringLiteral("off")
                                                           : QStringLiteral("auto");
    set_auto_budget_refresh_mode(win, next, true);
}

void _push_budget_undo(KelvoranQt& win)
{
    // A change the table's own fill makes is no edit of the user's.
    if (win._filling_budget)
        return;
    push_budget_undo(win, win);
    _join_budget_edits_step(win);
}

void _join_budget_edits_step(KelvoranQt& win)
{
    // The take-off snapshot holds the budget's stores too: without a step of its own, a take-off
    // Undo would throw away what was typed into the budget since the last take-off step.
    if (!win.history_section()._budget_edits_step_open) {
        state_controller::push_undo(win, QStringLiteral("Budget edits"));
        win.history_section()._budget_edits_step_open = true;
    }
}

void _budget_restore(KelvoranQt& win, const BudgetUndoSnapshot& snapshot)
{
    restore_budget_stores(win, snapshot);
    // At once, in every refresh mode and whichever tab is shown: the restored prices must show.
    refresh_budget_views(win);
}

void _budget_undo(KelvoranQt& win)
{
    if (std::optional<BudgetUndoSnapshot> snapshot = take_budget_undo(win, win))
        _budget_restore(win, *snapshot);
}

void _budget_redo(KelvoranQt& win)
{
    if (std::optional<BudgetUndoSnapshot> snapshot = take_budget_redo(win, win))
        _budget_restore(win, *snapshot);
}

void action_refresh_budget_now(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&win] {
        if (win._budget_refresh_timer != nullptr)
            win._budget_refresh_timer->stop();
    });
    // A second press while the first waits does nothing more: that build is the one asked for.
    constexpr const char* kWaiting = "budget_refresh_waiting";
    if (win.property(kWaiting).toBool())
        return;
    // The button asks for a build whatever was built before; it runs on a worker over a copy while
    // the window answers, behind a box with Cancel once it takes a while.
    note_budget_inputs_changed(win);
    QPointer<KelvoranQt> alive(&win);
    win.setProperty(kWaiting, true);
    const auto_worker::ProgressBox look{QStringLiteral("Budget"), QStringLiteral("Refreshing budget..."),
                                        QStringLiteral("budget_refresh_progress")};
    const bool ready = auto_worker::wait_with_progress(
        win, look, [&win](std::function<void()> done) { when_budget_current(win, std::move(done)); });
    if (!alive)
        return;
    win.setProperty(kWaiting, false);
    if (!ready) {
        // Cancel only stops the wait: the build goes on and is shown when it is done.
        set_status(win, QStringLiteral("Budget refresh goes on in the background."));
        return;
    }
    if (!budget_rows_current(win)) {
        // The worker's build failed or an edit came meanwhile: built here, as before.
        try {
            win._refresh_budget_views(true);
        } catch (...) {
            // The rebuild said why on the status line and in the log.
            return;
        }
    }
    // The phase budget is drawn from the project budget's prices: it follows them at once.
    guarded_step(win, nullptr, [&win] { refresh_phase_budget_view(win, true); });
    set_status(win, QStringLiteral("Budget refreshed."));
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.btn_budget_undo, "_budget_undo", [&win] { _budget_undo(win); });
    bind(win, win.btn_budget_redo, "_budget_redo", [&win] { _budget_redo(win); });
    if (win.sc_budget_undo != nullptr)
        QObject::connect(win.sc_budget_undo, &QShortcut::activated, &win,
                         safe_slot(
                             QStringLiteral("_budget_undo"), [&win] { _budget_undo(win); }, &win, true));
    for (QShortcut* redo : win.sc_budget_redo)
        QObject::connect(redo, &QShortcut::activated, &win,
                         safe_slot(
                             QStringLiteral("_budget_redo"), [&win] { _budget_redo(win); }, &win, true));
    bind(win, win.btn_auto_budget_toggle, "cycle_auto_budget_refresh_mode",
         [&win] { cycle_auto_budget_refresh_mode(win); });
    if (win.budget_search != nullptr) {
        QObject::connect(win.budget_search, &QLineEdit::textChanged, &win,
                         safe_slot(
                             QStringLiteral("_on_budget_search"),
                             [&win](const QString& text) { _on_budget_search(win, text); }, &win, true));
        mark_bound(win.budget_search);
    }
    bind(win, win.btn_add_manual_budget_row, "_action_add_manual_budget_row",
         [&win] { _action_add_manual_budget_row(win); });
    bind(win, win._btn_detach_budget, "_toggle_budget_window", [&win] { _toggle_budget_window(win); });
    connect_table_actions(win);
    bind(win, win.btn_refresh_budget, "action_refresh_budget_now",
         [&win] { action_refresh_budget_now(win); });
    bind(win, win.act_refresh_budget_now, "action_refresh_budget_now",
         [&win] { action_refresh_budget_now(win); });
}

} // namespace kelvoran::ui::budget_controller
