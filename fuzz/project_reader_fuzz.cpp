// Feeds arbitrary bytes to the project reader on a state object, as a file chosen in the Open dialog
// would reach it: the UTF-8 and JSON checks, the viewer branch, the restore with its remaps, legacy
// repairs and the retry without phase data. A file that opened must also survive being written by
// the project writer and opened again, since that is what the next save and open do with it. The
// JSON reading is held to nlohmann's on every input, and the reading of large files (long strings
// lifted out of the text, the records' lists parsed in pieces) to the plain one: the same bytes are
// read once more with both split at the smallest sizes, and must read, and open, alike. An opened
// project is then budgeted as a refresh does it: the leaves with the code tree, the row set and the
// cells the table shows, which must come out whole (or refused as a whole) and free of NaN.

#include "private_folder.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/budget/budget_leaves.h"
#include "kelvoran/budget/budget_notes.h"
#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/budget/phase_quantities.h"
#include "kelvoran/budget/subcomponent_quantities.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/earthworks/earthwork_services.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/quantity_engine.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Every per-user file the reader may touch (the error log, the logger's file) goes to a folder of
// this run's own, never to the real home folder.
bool use_private_home()
{
    const char* home = morvalen_fuzz::private_folder().c_str();
    setenv("HOME", home, 1);
    setenv("MORVALEN_APP_DIR", home, 1);
    return true;
}

kelvoran::OpenOptions fuzz_options()
{
    kelvoran::OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    options.error_log_path = QStringLiteral("/dev/null");
    // Viewer files are read as far as their conversion, which stays with its own module.
    return options;
}

// The fast JSON reading must accept exactly what nlohmann accepts and give the same values.
void same_reading_as_nlohmann(std::string_view text)
{
    std::optional<std::string> reference;
    try {
        reference = kelvoran::dump_json(kelvoran::parse_json_with_nlohmann(text));
    } catch (const kelvoran::JsonError&) {
    }
    std::optional<std::string> fast;
    try {
        fast = kelvoran::dump_json(kelvoran::parse_json(text));
    } catch (const kelvoran::JsonError&) {
    }
    if (reference != fast) {
        std::fprintf(stderr, "parse_json differs from nlohmann: %s\nvs\n%s\n",
                     reference ? reference->substr(0, 2000).c_str() : "(refused)",
                     fast ? fast->substr(0, 2000).c_str() : "(refused)");
        std::abort();
    }
}

std::string opened_text(const kelvoran::ProjectOpenResult& result, kelvoran::ProjectState& state)
{
    // A refusal's text names the parser's complaint, in each parser's own words.
    if (!result.opened())
        return "(not opened) " + std::to_string(static_cast<int>(result.status));
    try {
        return kelvoran::project_file_text(kelvoran::collect_project_data(state));
    } catch (const kelvoran::ProjectSaveError&) {
        return "(not written)";
    }
}

// The budget of an opened project, priced from its own price book, under its own standard.
void build_budget(kelvoran::ProjectState& state)
{
    using namespace kelvoran;
    static const CodeSystemState built = [] {
        CodeSystemState codes;
        build_code_trees(codes);
        return codes;
    }();
    CodeSystemState codes = built;
    rebuild_custom_tree(codes, state.custom_standard_rows);
    set_active_code_system(state, codes, state.classification);

    QuantityCache cache;
    const QuantityEngine engine(state, cache);
    const PhaseQuantities phases(engine);
    const StoredEarthworkServices earthworks(state._pdf_state);
    const BudgetNotes notes(phases, earthworks);
    const QuantityCalculator calculator;
    const SubcomponentQuantities subs(notes, calculator);
    const PriceRuleIndex material_index(state.material_price_rules);
    const PriceRuleIndex labor_index(state.labor_price_rules);
    const BudgetPriceBooks books{
        nullptr,      &state.material_price_rules, &state.labor_price_rules, &material_index,
        &labor_index, state._active_pricebook_name};
    const SubcomponentPriceFn price = [&books](const SubComponent& c) {
        const BudgetBookPrices found = _pricebook_units_for_budget_name(books, c.name);
        return std::pair{found.material.value_or(0.0), found.labor.value_or(0.0)};
    };
    const BudgetLeafSources sources{state, codes, subs, calculator, earthworks, price};
    BudgetLeafScope scope;
    scope.include_openings = true;
    scope.totals_by_item = engine._aggregate_totals_by_item().entries();
    const EvsCodeServices services = evs_code_services(codes, state.sublayer_code_format);
    BudgetRefreshInput input;
    input.evs_rows =
        collect_evs_summary_rows(sources, scope, services, {&input.evs_row_items, &input.evs_row_sources})
            .rows;
    input.budget = &state;
    input.lookup = services.lookup;
    input.chain_codes = services.chain_codes;
    input.books = books;
    input.procurement_packages = &state.procurement_packages;
    input.item_count = static_cast<int>(state.items.size());
    BudgetRowSet set;
    try {
        set = build_budget_row_set(input);
    } catch (const BudgetBuildError&) {
        return;
    }
    if (set.rows.empty() || !_is_project_total_row(set.rows.back()) ||
        set.row_to_item.size() != set.rows.size() || set.row_sources.size() != set.rows.size() ||
        set.manual_rows.size() != state._manual_budget_rows.size()) {
        std::fprintf(stderr, "the budget row set is not whole\n");
        std::abort();
    }
    const BudgetTableView view =
        budget_table_view(set, state, state.procurement_packages, *services.lookup, input.item_count);
    for (const BudgetRowView& row : view.rows) {
        for (const int column : {BUDGET_QUANTITY_COL, BUDGET_MATERIAL_UNIT_COL, BUDGET_LABOR_UNIT_COL,
                                 BUDGET_MATERIAL_TOTAL_COL, BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL}) {
            const QString text = row[static_cast<std::size_t>(column)].text.toLower();
            if (text.contains(QLatin1String("nan")) || text.contains(QLatin1String("inf"))) {
                std::fprintf(stderr, "a budget cell shows %s\n", qPrintable(text));
                std::abort();
            }
        }
    }
    store_budget_row_set(state, set);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool home_ready = use_private_home();
    (void)home_ready;
    using namespace kelvoran;

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    same_reading_as_nlohmann(std::string_view(reinterpret_cast<const char*>(data), size));
    const OpenOptions options = fuzz_options();
    auto state = std::make_unique<ProjectState>();
    ProjectFileRead read = read_project_bytes(bytes, QStringLiteral("/fuzz/input.morv"));

    constexpr ProjectTextSplit kSmallest{1, 1};
    const ProjectFileRead split =
        read_project_bytes(bytes, QStringLiteral("/fuzz/input.morv"), {}, false, kSmallest);
    if (split.ok != read.ok || (read.ok && dump_json(split.payload) != dump_json(read.payload))) {
        std::fprintf(stderr, "the split reading differs: %s / %s\n", qPrintable(read.error),
                     qPrintable(split.error));
        std::abort();
    }
    ProjectFileRead kept = read_project_bytes(bytes, QStringLiteral("/fuzz/input.morv"), {}, true, kSmallest);
    auto kept_state = std::make_unique<ProjectState>();
    const ProjectOpenResult kept_result = open_project_read(*kept_state, std::move(kept), options);

    const ProjectOpenResult result = open_project_read(*state, std::move(read), options);
    if (opened_text(result, *state) != opened_text(kept_result, *kept_state)) {
        std::fprintf(stderr, "the open of the split reading differs\n");
        std::abort();
    }
    if (!result.opened())
        return 0;

    // What the writer makes of an opened project must open again at the first attempt.
    std::string text;
    try {
        text = project_file_text(collect_project_data(*state));
    } catch (const ProjectSaveError&) {
        return 0;
    }
    auto again = std::make_unique<ProjectState>();
    const QByteArray written(text.data(), static_cast<qsizetype>(text.size()));
    const ProjectOpenResult reopened =
        open_project_read(*again, read_project_bytes(written, QStringLiteral("/fuzz/again.morv")), options);
    if (reopened.status != OpenStatus::Opened) {
        std::fprintf(stderr, "written project did not reopen: %s\n%s\n", qPrintable(reopened.box.text),
                     text.substr(0, 2000).c_str());
        std::abort();
    }
    build_budget(*state);
    return 0;
}
