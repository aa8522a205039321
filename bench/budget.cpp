// The budget's quantities on the synthetic take-off of bench/quantities (500 items with three
// sub-components each, openings linked to walls, two phases on each of the 20 pages) at 10,000 and
// 50,000 measurements. Prints the time of
//   - every sub-component quantity of every measurement with its note quantities and its note, for
//     the project and for one phase (the budget leaves' work per build),
//   - the phase value of every wall in every phase,
//   - joining 10,000 notes into one,
//   - re-summing 5,000 budget rows in the table's text form,
//   - the budget leaves of the project and of one phase (under 100 ms with the code tree).
//
// Yardsticks at 10,000: quantities and notes under 60 ms (50,000 at most 5.5 times that), phase
// values under 20 ms, the join under 10 ms, the re-sum under 10 ms.

#include "bench_support.h"
#include "quantity_project.h"

#include "kelvoran/budget/budget_leaves.h"
#include "kelvoran/budget/budget_notes.h"
#include "kelvoran/budget/budget_resums.h"
#include "kelvoran/budget/phase_quantities.h"
#include "kelvoran/budget/subcomponent_quantities.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/earthworks/earthwork_services.h"
#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/quantities/live_estimate.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/quantities/value_recompute.h"
#include "kelvoran/quantities/wall_layers.h"

#include <QCryptographicHash>
#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <vector>

using namespace kelvoran;

namespace {

// Digests that stand beside the timings: a faster build must give the same leaves, rows and cells.
void add_text(QCryptographicHash& digest, const QString& text)
{
    // The unit separator after the text keeps neighbouring fields apart: without it "ab" followed
    // by "c" would hash like "a" followed by "bc".
    digest.addData(text.toUtf8());
    digest.addData(QByteArrayView("\x1f", 1));
}

void add_number(QCryptographicHash& digest, double value)
{
    // Seventeen significant digits are enough to tell any two finite doubles apart, so a change in
    // the last bit of a quantity or cost already changes the digest.
    digest.addData(QByteArray::number(value, 'g', 17));
    digest.addData(QByteArrayView("\x1f", 1));
}

void add_optional(QCryptographicHash& digest, const std::optional<double>& value)
{
    // A missing value goes in as "-", which no number is written as, so an absent unit price and a
    // price of 0 give different digests.
    if (value)
        add_number(digest, *value);
    else
        add_text(digest, QStringLiteral("-"));
}

QByteArray short_digest(QCryptographicHash& digest)
{
    // Sixteen hex digits are the first 64 bits of the SHA-1, short enough to compare by eye
    // between two printed runs.
    return digest.result().toHex().left(16);
}

QByteArray leaves_digest(const std::vector<BudgetLeaf>& leaves)
{
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (const BudgetLeaf& leaf : leaves) {
        // The order of the fields is part of the digest: digests from two builds compare only
        // while this list and the numbers after it keep their order. The pointers spare a copy of
        // each string.
        for (const QString* text : {&leaf.evs_code, &leaf.class_code, &leaf.name, &leaf.unit, &leaf.comment})
            add_text(digest, *text);
        for (const double value : {leaf.display_value, leaf.material_cost, leaf.labor_cost})
            add_number(digest, value);
        add_optional(digest, leaf.material_unit);
        add_optional(digest, leaf.labor_unit);
        // A leaf without a source item hashes as -1, which cannot be mistaken for an item index.
        add_number(digest, leaf.source_idx.value_or(-1));
    }
    return short_digest(digest);
}

QByteArray rows_digest(const std::vector<BudgetRow>& rows, const std::vector<std::optional<int>>& items,
                       const std::vector<std::vector<int>>& sources)
{
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (const BudgetRow& row : rows) {
        for (const BudgetCell& cell : row) {
            if (cell.is_number())
                add_number(digest, cell.number());
            else
                add_text(digest, cell.text());
        }
        // The bar closes the row, so a cell that moves from the end of one row to the start of the
        // next changes the digest although the sequence of cells stays the same.
        add_text(digest, QStringLiteral("|"));
    }
    for (const std::optional<int>& item : items)
        add_number(digest, item.value_or(-1));
    // Each list ends with a bar for the same reason: the sources {1, 2} and {} must not hash like
    // {1} and {2}. An empty list still leaves its bar behind.
    for (const std::vector<int>& list : sources) {
        for (const int source : list)
            add_number(digest, source);
        add_text(digest, QStringLiteral("|"));
    }
    return short_digest(digest);
}

// The synthetic take-off with phases and its measurement values worked out.
void measured_project(ProjectState& state, QuantityCache& cache, int count)
{
    bench::build(state, count, true);
    // The pass is not used by name, but it has to be a named object: it lives to the end of the
    // function and so spans the recompute, where a temporary would be gone before it started.
    const QuantityPass pass(state, cache);
    recompute_measurements_values(state, cache);
}

// The figures of one take-off size. Everything starts at zero, so a run that stops early for lack
// of phases prints zeros instead of stray values.
struct Figures
{
    double project_ms = 0.0;
    // The same walk as project_ms with notes switched off; the difference between the two is what
    // the note quantities and the notes cost.
    double quantities_ms = 0.0;
    double phase_ms = 0.0;
    double walls_ms = 0.0;
    double join_ms = 0.0;
    double ratios_ms = 0.0;
    // The project pass assigns its sum here, while the phase pass adds its sum on every repetition
    // and the wall values are added once at the end. Checksums therefore compare only between
    // builds that use the same repetition counts.
    double checksum = 0.0;
    int notes = 0;
    int outlines = 0;
    int index_builds = 0;
};

// Every sub-component of every measurement in scope, as the leaf builder computes it: the budget
// context, the base quantity, the note quantities and the note. Returns the notes made.
QStringList sublayer_rows(const ProjectState& state, QuantityCache& cache,
                          const QuantityCalculator& calculator, const StoredEarthworkServices& earthworks,
                          const std::vector<std::vector<Json>>& stored,
                          const std::vector<std::vector<SubComponent>>& records,
                          const MeasurementRatios* shares, double& checksum, int* outlines = nullptr,
                          bool with_notes = true)
{
    // The four helpers form a chain, each built from the one before it, so their order here cannot
    // change. They are built anew on each call, which puts their set-up inside the caller's
    // timing.
    const QuantityEngine engine(state, cache);
    const PhaseQuantities phases(engine);
    const BudgetNotes notes(phases, earthworks);
    const SubcomponentQuantities subs(notes, calculator);
    QStringList made;
    // The count quantity belongs to the item, not to one measurement, so it is worked out at the
    // item's first measurement and reused for the others. -1 marks an item whose count has not
    // been asked for yet.
    std::vector<double> counted(state.items.size(), -1.0);
    // Each row is read once per build, as the leaf builder reads it.
    std::vector<std::vector<SublayerRef>> refs(state.items.size());
    // Set when at least one sub-component of the item needs the base height. The main loop then
    // computes that height once per measurement, and not at all for items that have no use for it.
    std::vector<char> needs_height(state.items.size(), 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (std::size_t j = 0; j < records[i].size(); ++j) {
            // Pairs the stored JSON row with its parsed record by position, so both tables must
            // have the same shape and run parallel to state.items, as run() builds them.
            refs[i].emplace_back(stored[i][j], records[i][j]);
            needs_height[i] = needs_height[i] || refs[i].back().needs_base_height();
        }
    }
    for (const Measurement& m : state.measurements) {
        double share = 1.0;
        // With shares given, the walk covers one phase. A measurement without an entry is outside
        // the phase and is skipped; the negated comparison also drops a share of zero, a negative
        // one and a NaN.
        if (shares) {
            const auto it = shares->find(m.id);
            if (it == shares->end() || !(it->second > 0.0))
                continue;
            share = it->second;
        }
        const Item* item = engine.item_for(m);
        if (!item)
            continue;
        // The index is used without a range check in counted, needs_height, refs and records. It
        // relies on item_for having just found an item for this measurement.
        const std::size_t idx = static_cast<std::size_t>(m.item_idx);
        MeasurementContext ctx = engine._measurement_context_single(m);
        // Gives the context its phase view before any quantity is read from it. For the whole
        // project the share is 1.0 and shares is null.
        ctx = subs._phase_wall_context(m, *item, ctx, share, shares);
        // Count items replace the measurement's own figures with the item's count, and all three
        // fields must agree, since a sub-component may take its quantity from any of them.
        if (item->typ == QLatin1String("Count")) {
            if (counted[idx] < 0.0)
                counted[idx] = _item_measurement_count_qty(engine, m.item_idx, nullptr, shares);
            ctx.count = counted[idx];
            ctx.parent_qty = counted[idx];
            ctx.item_qty = counted[idx];
        }
        const double base_height = needs_height[idx] ? subs._base_height_for_ctx(ctx, *item) : 0.0;
        // Outside walls and facades the phase share is applied here, as a plain multiplier. Walls
        // and facades get 1.0 because their share has already gone into _phase_wall_context. With
        // a share of 0.4 and a typical factor of 3, a floor gets 1.2 and a wall gets 3.
        const double factor =
            (shares && item->typ != QLatin1String("Wall") && item->typ != QLatin1String("Facade") ? share
                                                                                                  : 1.0) *
            engine._measurement_typical_factor(m);
        for (std::size_t i = 0; i < refs[idx].size(); ++i) {
            const SublayerRef& ref = refs[idx][i];
            // The sum gives the timed work a result that is used, and it shows whether a faster
            // build still computes the same quantities. It is taken before the check for notes, so
            // both variants of the walk do the same quantity work.
            checksum += subs._compute_qty(ref, ctx, base_height, *item) * factor;
            if (!with_notes)
                continue;
            // The quantities found here are handed on to the note builder below together with the
            // same unit, factor and net setting; the two calls have to agree on these or the text
            // would describe another quantity than the one computed.
            const std::optional<NoteQuantities> quantities = subs._computed_note_quantities(
                ref, ctx, records[idx][i].unit, factor, item->wall_use_net, *item);
            const QString note = notes._measurement_deduction_comment(
                *item, m, records[idx][i].unit, &ref, item->wall_use_net, factor, shares, quantities);
            // Empty notes are dropped, so the number of notes can be lower than measurements times
            // sub-components.
            if (!note.isEmpty())
                made << note;
        }
    }
    // The counter belongs to the helper built in this call, so it covers this one walk and does
    // not add up over repetitions.
    if (outlines)
        *outlines = phases.outlines_built();
    return made;
}

// The whole-table re-sum after a build: every group row from the priced rows under its code, then
// the project total; the median of 15 runs, each on a fresh copy of the rows.
double resum_rows_ms(const std::vector<QStringList>& rows)
{
    const BudgetSection budget;
    std::vector<double> runs;
    for (int i = 0; i < 15; ++i) {
        // The re-sum writes into the rows it is given, so each run needs a fresh copy. The copy is
        // made before the timer starts and does not count towards the figure.
        BudgetTableRows work = rows;
        runs.push_back(bench::timed([&] { _recompute_parents_by_prefix(work, budget); }));
    }
    return bench::median(runs);
}

// 5,000 rows of the table's form: code, name, quantity, unit, unit prices and totals with a decimal
// comma, every tenth row a group row without quantity.
std::vector<QStringList> budget_rows(int count)
{
    std::vector<QStringList> rows;
    rows.reserve(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        // Ten group rows fall into each block of a hundred, and all ten carry the block's
        // two-digit code.
        const bool group = i % 10 == 0;
        // Row 1230 is a group row with code 33. Row 1234 is a priced row: 21 + 12 gives the prefix
        // 33, and 34 padded to eight digits makes 3300000034. The group code is thus a prefix of
        // the 90 priced rows in its block; 5,000 rows use the prefixes 21 to 70.
        const QString code =
            group ? QStringLiteral("%1").arg(21 + i / 100)
                  : QStringLiteral("%1%2").arg(21 + i / 100).arg(i % 100, 8, 10, QLatin1Char('0'));
        // The totals fit the quantity and unit prices: 12,5 times 10,00 is 125,00, 12,5 times 4,00
        // is 50,00, and together they make 175,00. A row has twelve cells, and the total row below
        // must have as many.
        rows.push_back({code, QStringLiteral("Row %1").arg(i), group ? QString() : QStringLiteral("12,5"),
                        QStringLiteral("m2"), QStringLiteral("10,00"), QStringLiteral("4,00"),
                        QStringLiteral("125,00"), QStringLiteral("50,00"), QStringLiteral("175,00"),
                        QString(), QString(), QString()});
    }
    rows.push_back({QString(), QStringLiteral("Project total"), QString(), QString(), QString(), QString(),
                    QString(), QString(), QString(), QString(), QString(), QString()});
    return rows;
}

Figures run(int count)
{
    ProjectState state;
    QuantityCache cache;
    measured_project(state, cache, count);
    const QuantityCalculator calculator;
    const StoredEarthworkServices earthworks(state._pdf_state);
    // The sub-components are copied and parsed before any timer runs, so the figures below hold no
    // JSON parsing. The inner vectors keep the order of the item's rows, which sublayer_rows
    // relies on.
    std::vector<std::vector<Json>> stored(state.items.size());
    std::vector<std::vector<SubComponent>> records(state.items.size());
    for (std::size_t i = 0; i < state.items.size(); ++i) {
        stored[i] = state.items[i].subcomponents;
        for (const Json& row : stored[i])
            records[i].push_back(_dict_to_subcomponent(row));
    }

    Figures f;
    PhaseRatios ratios;
    // Timed with a single repetition; the ratios it leaves behind are the input of the phase
    // figures below.
    f.ratios_ms = bench::best_ms(1, [&] {
        ratios = compute_phase_ratios(state.phases, state.measurements, state.items,
                                      [&](const QString& key) { return scale_for(state._pdf_state, key); });
    });
    std::vector<MeasurementRatios> shares;
    for (const PhaseShares& entry : ratios)
        shares.push_back(measurement_ratios(entry));
    // The phase pass below takes shares.front(), which needs at least one phase. Without any, the
    // remaining figures stay at zero and no digest line is printed.
    if (shares.empty())
        return f;

    QStringList project_notes;
    // Each repetition opens its own quantity pass over the shared cache. The notes of the last
    // repetition are kept for the join and the digest.
    f.project_ms = bench::best_ms(3, [&] {
        double sum = 0.0;
        const QuantityPass pass(state, cache);
        project_notes = sublayer_rows(state, cache, calculator, earthworks, stored, records, nullptr, sum);
        f.checksum = sum;
    });
    // Here the sum is thrown away on purpose: adding it to the checksum would count the project's
    // quantities a second time.
    f.quantities_ms = bench::best_ms(3, [&] {
        double sum = 0.0;
        const QuantityPass pass(state, cache);
        sublayer_rows(state, cache, calculator, earthworks, stored, records, nullptr, sum, nullptr, false);
    });
    f.phase_ms = bench::best_ms(3, [&] {
        double sum = 0.0;
        const QuantityPass pass(state, cache);
        // Only the first phase is measured, as a stand-alone phase budget would be built.
        sublayer_rows(state, cache, calculator, earthworks, stored, records, &shares.front(), sum,
                      &f.outlines);
        f.checksum += sum;
    });
    double wall_sum = 0.0;
    f.walls_ms = bench::best_ms(3, [&] {
        const QuantityPass pass(state, cache);
        const QuantityEngine engine(state, cache);
        const PhaseQuantities phases(engine);
        // Reset inside the lambda so that wall_sum ends up as the result of one repetition, not of
        // all of them together.
        wall_sum = 0.0;
        for (const MeasurementRatios& phase : shares) {
            for (const auto& [id, share] : phase) {
                if (!(share > 0.0))
                    continue;
                // The shares are keyed by measurement id, so the id is resolved to a position
                // through the engine's index instead of searching the list. Ids that are not found
                // and measurements other than walls are passed over.
                const auto at = engine.index().position_of(state.measurements, id);
                if (!at || state.measurements[*at].typ != QLatin1String("Wall"))
                    continue;
                wall_sum += phases._phase_effective_measurement_value(state.measurements[*at], share, phase);
            }
        }
    });
    f.checksum += wall_sum;
    QStringList ten_thousand;
    // Repeats the project's notes in turn until there are 10,000: with 4,000 notes, i = 4000
    // starts again at the first. The check for an empty list keeps the loop from running forever
    // and the remainder from dividing by zero.
    for (int i = 0; ten_thousand.size() < 10000 && !project_notes.isEmpty(); ++i)
        ten_thousand << project_notes[i % project_notes.size()];
    QString joined;
    f.join_ms = bench::best_ms(3, [&] { joined = _join_comment_parts(ten_thousand); });
    f.notes = static_cast<int>(project_notes.size());
    // Read after all passes, and the cache was created in this function, so this is the total for
    // one take-off size and not for a single pass.
    f.index_builds = static_cast<int>(cache.index_builds());
    // The notes' digest stands beside the quantities' checksum: a faster note must read the same.
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (const QString& note : project_notes)
        digest.addData(note.toUtf8());
    // The number of parts is the number of separators found in the joined text plus one. The text
    // itself is cut at 60 bytes to keep the line readable.
    std::printf("  joined note of %lld parts: %.60s... (notes digest %s)\n",
                static_cast<long long>(joined.count(QStringLiteral(" | ")) + 1), joined.toUtf8().constData(),
                digest.result().toHex().left(16).constData());
    return f;
}

// What one collection of leaves reads, over the state as it is now.
struct LeafBuild
{
    // Members are initialised in the order they are declared, whatever the order of the
    // initialiser list. The pass has to come first so that it is open before the engine is built,
    // and it is closed last; each later member takes one declared above it.
    QuantityPass pass;
    QuantityEngine engine;
    PhaseQuantities phases;
    BudgetNotes notes;
    SubcomponentQuantities subs;
    BudgetLeafSources sources;

    LeafBuild(const ProjectState& state, QuantityCache& cache, const CodeSystemState& codes,
              const QuantityCalculator& calculator, const StoredEarthworkServices& earthworks,
              const SubcomponentPriceFn& price)
        : pass(state, cache)
        , engine(state, cache)
        , phases(engine)
        , notes(phases, earthworks)
        , subs(notes, calculator)
        , sources{state, codes, subs, calculator, earthworks, price}
    {
    }
};

// Times, leaf counts and digests for one take-off size. The phase fields describe the first phase;
// with no phases at all every field keeps its empty start value.
struct LeafFigures
{
    double project_ms = 0.0;
    double phase_ms = 0.0;
    std::size_t project_leaves = 0;
    std::size_t phase_leaves = 0;
    QByteArray project_digest;
    QByteArray phase_digest;
};

// The leaves of one budget build, for the project and for the first phase, as the budget table and
// the phase budget collect them: the totals, the sub-component rows with their notes, bundles,
// overrides on every fifth item and prices by name. Best of 3.
LeafFigures leaf_figures(int count)
{
    ProjectState state;
    QuantityCache cache;
    measured_project(state, cache, count);
    // With 500 items this touches 100 of them: 0, 5, 10 and so on to 495. One override is text
    // with a decimal comma and the other a plain number, so both stored forms take part in the
    // build.
    for (std::size_t i = 0; i < state.items.size(); i += 5)
        state._budget_overrides.edit()[static_cast<int>(i)] = Json::parse(R"({"4": "12,5", "6": 999})");
    CodeSystemState codes;
    build_code_trees(codes);
    state.classification = QStringLiteral("EVS");
    const QuantityCalculator calculator;
    const StoredEarthworkServices earthworks(state._pdf_state);
    // Prices are looked up by sub-component name. Rows that share a name insert the same pair
    // again, so the order of insertion does not matter.
    QHash<QString, std::pair<double, double>> book;
    for (const Item& item : state.items) {
        for (const Json& row : item.subcomponents)
            book.insert(json_string(row, "name"), {3.5, 1.25});
    }
    // Holds the book by reference, so the book must outlive every collection that uses this
    // function. A name that is not in the book costs 0.0 for both material and labor.
    const SubcomponentPriceFn price = [&book](const SubComponent& c) {
        return book.value(c.name, {0.0, 0.0});
    };
    const PhaseRatios ratios =
        compute_phase_ratios(state.phases, state.measurements, state.items,
                             [&](const QString& key) { return scale_for(state._pdf_state, key); });
    LeafFigures f;
    if (ratios.empty())
        return f;
    const MeasurementRatios shares = measurement_ratios(ratios.front());
    // The filter holds the ids with a positive share, so the leaf scope gets the same selection
    // that sublayer_rows makes for itself with its share check.
    std::set<int> filter;
    for (const auto& [id, share] : shares) {
        if (share > 0.0)
            filter.insert(id);
    }
    // Kept outside the lambda so that the leaves of the last repetition are still there for the
    // digest, which is then computed outside the timing.
    std::vector<BudgetLeaf> leaves;
    const auto collect = [&](const BudgetLeafScope& scope) {
        // The helpers are rebuilt for every repetition, so the time includes their set-up, as in a
        // real build.
        const LeafBuild build(state, cache, codes, calculator, earthworks, price);
        BudgetLeafScope with_totals = scope;
        // The item totals are aggregated only for the project scope, inside the timed part. A
        // scope with ratios goes without them, because totals over the whole project would not fit
        // a single phase.
        if (scope.measurement_ratios == nullptr)
            with_totals.totals_by_item = build.engine._aggregate_totals_by_item().entries();
        leaves = collect_budget_leaves(build.sources, with_totals).leaves;
        return leaves.size();
    };
    BudgetLeafScope project;
    project.include_openings = true;
    f.project_ms = bench::best_ms(3, [&] { f.project_leaves = collect(project); });
    // Must be taken before the phase collection below, which overwrites the same leaves.
    f.project_digest = leaves_digest(leaves);
    BudgetLeafScope phase;
    // The scope stores pointers to filter and shares, which live in this function until after the
    // last collection.
    phase.measurement_filter = &filter;
    phase.measurement_ratios = &shares;
    phase.ignore_override_qty = true;
    f.phase_ms = bench::best_ms(3, [&] { f.phase_leaves = collect(phase); });
    f.phase_digest = leaves_digest(leaves);
    return f;
}

void print_leaf_figures()
{
    LeafFigures at_10k;
    // The smaller size has to come first: the second round divides by the figures kept from it.
    for (const int count : {10000, 50000}) {
        const LeafFigures f = leaf_figures(count);
        std::printf("leaves of %d measurements: project %.1f ms (%zu leaves), phase %.1f ms (%zu leaves) "
                    "(digests %s %s)\n",
                    count, f.project_ms, f.project_leaves, f.phase_ms, f.phase_leaves,
                    f.project_digest.constData(), f.phase_digest.constData());
        if (count == 10000)
            at_10k = f;
        else
            std::printf(
                "leaves at 10,000: %.1f ms project (under 100 with the code tree; 50,000 / 10,000 = %.2f, "
                "at most 5.5), %.1f ms phase (%.2f)\n",
                at_10k.project_ms, f.project_ms / at_10k.project_ms, at_10k.phase_ms,
                f.phase_ms / at_10k.phase_ms);
    }
}

} // namespace

// Both are defined further down, after main and outside the unnamed namespace, so they need a
// declaration here to be called.
void print_code_tree_figures();
void print_refresh_figures();

int main(int argc, char** argv)
{
    bench::print_header("budget");
    // "budget refresh" runs only the build of the project budget, "budget leaves" only the leaves and
    // "budget quantities" only the sub-component quantities and notes (one part each, to profile).
    const std::string_view only = argc > 1 ? std::string_view(argv[1]) : std::string_view();
    if (only == "refresh") {
        print_refresh_figures();
        return 0;
    }
    if (only == "leaves") {
        print_leaf_figures();
        return 0;
    }
    std::printf("budget: 500 items, 3 sub-components each, 20 pages with 2 phases each, openings on walls\n");
    std::printf("%12s %11s %13s %9s %9s %8s %10s %7s %9s %6s\n", "measurements", "project ms",
                "(no notes ms)", "phase ms", "walls ms", "join ms", "ratios ms", "notes", "outlines",
                "index");
    Figures at_10k;
    Figures at_50k;
    for (const int count : {10000, 50000}) {
        const Figures f = run(count);
        std::printf("%12d %11.1f %13.1f %9.1f %9.1f %8.2f %10.1f %7d %9d %6d   (checksum %.0f)\n", count,
                    f.project_ms, f.quantities_ms, f.phase_ms, f.walls_ms, f.join_ms, f.ratios_ms, f.notes,
                    f.outlines, f.index_builds, f.checksum);
        (count == 10000 ? at_10k : at_50k) = f;
    }
    const std::vector<QStringList> rows = budget_rows(5000);
    const double resum = resum_rows_ms(rows);
    // The last row is the project total and not one of the 5,000 budget rows, hence the minus one.
    std::printf("re-sum of %zu rows: %.2f ms (under 10)\n", rows.size() - 1, resum);
    std::printf(
        "targets at 10,000: quantities and notes %.1f ms project, %.1f ms phase (under 60; 50,000 / 10,000 "
        "= %.2f and %.2f, at most 5.5), phase wall values %.1f ms (under 20), join %.2f ms (under 10)\n",
        at_10k.project_ms, at_10k.phase_ms, at_50k.project_ms / at_10k.project_ms,
        at_50k.phase_ms / at_10k.phase_ms, at_10k.walls_ms, at_10k.join_ms);
    // The quantities part ends here, so it still prints the table and the re-sum above and skips
    // the leaf, code tree and refresh parts.
    if (only == "quantities")
        return 0;
    std::printf(
        "(no notes ms): the same pass without note quantities and notes, for the share of the quantity "
        "engine's contexts; ratios ms: the phase shares, computed once per build, for reference\n");
    print_leaf_figures();
    print_code_tree_figures();
    print_refresh_figures();
    return 0;
}

// ---- Code tree ---------------------------------------------------------------------------------
// The leaves of 500 items with three sub-components each, one leaf per sub-component and measurement,
// arranged under the built-in EVS tree. Yardstick: under 100 ms at 10,000 measurements, 50,000 at
// most 5.5 times that.

#include "kelvoran/budget/evs_summary.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/codes/evs.h"

namespace {

std::vector<BudgetLeaf> code_tree_leaves(int measurements, const CodeMap& lookup)
{
    QStringList classes;
    // Takes the codes of three characters as classes, in the order the map yields them. The lookup
    // must hold at least one such code, because the loop below takes a remainder by the size of
    // this list.
    for (const auto& entry : lookup) {
        if (entry.first.size() == 3)
            classes.append(entry.first);
    }
    std::vector<BudgetLeaf> leaves;
    leaves.reserve(static_cast<std::size_t>(measurements) * 3);
    for (int m = 0; m < measurements; ++m) {
        // Measurements 0, 500, 1000 and so on fall on the same item. Their codes and names repeat,
        // so 10,000 measurements give 30,000 leaves but only 1,500 pairs of item and layer to
        // arrange.
        const int item = m % 500;
        for (int sub = 0; sub < 3; ++sub) {
            BudgetLeaf leaf;
            // Neighbouring layers get neighbouring classes, wrapping at the end of the list: item
            // 10 with layer 2 takes position 32 modulo the number of classes.
            leaf.class_code = classes[(item * 3 + sub) % classes.size()];
            leaf.evs_code = leaf.class_code + QStringLiteral("-%1").arg(sub + 1);
            leaf.name = QStringLiteral("Item %1 layer %2").arg(item).arg(sub);
            leaf.unit = QStringLiteral("m2");
            // The quantity runs from 1 to 7 and the costs follow from it with the unit prices set
            // below: a quantity of 3 costs 37.5 in material and 12 in labor.
            leaf.display_value = 1.0 + (m % 7);
            leaf.material_cost = leaf.display_value * 12.5;
            leaf.labor_cost = leaf.display_value * 4.0;
            leaf.material_unit = 12.5;
            leaf.labor_unit = 4.0;
            // Eleven different notes occur, so leaves that share a code and name do not all carry
            // the same comment.
            leaf.comment = QStringLiteral("Net %1 m2").arg(m % 11);
            leaf.source_idx = item;
            leaves.push_back(std::move(leaf));
        }
    }
    return leaves;
}

} // namespace

void print_code_tree_figures()
{
    CodeSystemState codes;
    const CodeTreePair evs = build_evs_tree();
    // The same tree and lookup are stored twice, as the EVS pair and as the code tree in use; the
    // leaves below are drawn from the latter lookup.
    codes._evs_tree = evs.tree;
    codes._evs_lookup = evs.lookup;
    codes._code_tree = evs.tree;
    codes._code_lookup = evs.lookup;
    const EvsCodeServices services = evs_code_services(codes, QStringLiteral("zeros7"));
    double at_10k = 0.0;
    for (const int count : {10000, 50000}) {
        const std::vector<BudgetLeaf> leaves = code_tree_leaves(count, codes._code_lookup);
        std::size_t rows = 0;
        std::vector<std::optional<int>> items;
        std::vector<std::vector<int>> sources;
        // The leaves are made before the timer and reused by all repetitions, so the figure covers
        // only their arrangement into rows. The two output lists start empty each time.
        const double ms = bench::best_ms(3, [&] {
            items.clear();
            sources.clear();
            rows = build_evs_summary_rows(services, leaves, {&items, &sources}).size();
        });
        if (count == 10000)
            at_10k = ms;
        std::printf("code tree: %d measurements, %zu leaves -> %zu rows: %.1f ms%s\n", count, leaves.size(),
                    rows, ms, count == 10000 ? " (under 100)" : "");
        if (count == 50000)
            std::printf("code tree 50,000 / 10,000 = %.2f (at most 5.5)\n", ms / at_10k);
    }
}

// ---- One budget build ------------------------------------------------------------------------------
// The project budget of the synthetic take-off as a refresh builds it: the leaves with the code
// tree, then the row set (300 manual rows under standard codes, typed prices on 100 items, a price
// book of 5,000 rules asked through its index), then the cells the table shows. Yardstick: the whole
// build under 100 ms at 10,000 measurements, 50,000 at most 5.5 times that.

#include "kelvoran/budget/budget_refresh.h"

namespace {

// The times of the build steps, the sizes and the digests of what each step produced. A digest per
// step shows at which step two builds begin to differ.
struct RefreshFigures
{
    double leaves_ms = 0.0;
    // Measured in a separate loop as a share of leaves_ms, so it must not be added to the total of
    // the build.
    double only_leaves_ms = 0.0;
    std::size_t leaf_count = 0;
    double rows_ms = 0.0;
    double view_ms = 0.0;
    std::size_t tree_rows = 0;
    std::size_t shown_rows = 0;
    double total = 0.0;
    QByteArray leaves_digest;
    QByteArray tree_digest;
    QByteArray rows_digest;
    QByteArray cells_digest;
};

RefreshFigures refresh_figures(int count)
{
    ProjectState state;
    QuantityCache cache;
    measured_project(state, cache, count);
    CodeSystemState codes;
    build_code_trees(codes);
    state.classification = QStringLiteral("EVS");
    const QuantityCalculator calculator;
    const StoredEarthworkServices earthworks(state._pdf_state);

    // Every item and sub-component classed under the standard, with names of their own, so that
    // the code tree has a group row per class and a leaf per item and sub-component.
    QStringList classes;
    for (const auto& entry : codes._code_lookup) {
        if (entry.first.size() == 3)
            classes.append(entry.first);
    }
    // Item i takes class i and its sub-components take classes from i * 3 + 1 on, all modulo the
    // number of classes: item 2 uses position 2, and its three sub-components use 7, 8 and 9.
    for (std::size_t i = 0; i < state.items.size(); ++i) {
        Item& item = state.items[i];
        item.evs_class = classes[static_cast<qsizetype>(i % static_cast<std::size_t>(classes.size()))];
        for (std::size_t j = 0; j < item.subcomponents.size(); ++j) {
            Json& row = item.subcomponents[j];
            row["evs_class"] = to_utf8(
                classes[static_cast<qsizetype>((i * 3 + j + 1) % static_cast<std::size_t>(classes.size()))]);
            // The item's index is appended to keep equal sub-component names of different items
            // apart. This has to happen before the names are gathered for the price book, or the
            // book would hold names that no longer occur.
            row["name"] = to_utf8(json_string(row, "name") + QStringLiteral(" %1").arg(i));
        }
    }

    // The price book: a price for every sub-component name and item name, the rest filler.
    PriceRules materials;
    PriceRules labor;
    QStringList names;
    for (const Item& item : state.items) {
        names.append(item.name);
        for (const Json& row : item.subcomponents)
            names.append(json_string(row, "name"));
    }
    names.removeDuplicates();
    // Real names come first and fillers make up the rest of the 5,000 material rules. Labor rules
    // exist for even positions only, so half of the entries have no labor price. Position 14 gets
    // 3.5 + 1 = 4.5 for material and 1.25 + 0 = 1.25 for labor.
    for (int i = 0; materials.size() < 5000; ++i) {
        const QString name = i < names.size() ? names[i] : QStringLiteral("Filler rule %1").arg(i);
        materials.push_back(Json{{"match", name.toStdString()}, {"price", 3.5 + (i % 13)}});
        if (i % 2 == 0)
            labor.push_back(Json{{"match", name.toStdString()}, {"price", 1.25 + (i % 7)}});
    }
    // The indexes are built once both rule lists are complete, since a rule added later would not
    // have been seen by them. This happens outside the timed steps.
    const PriceRuleIndex material_index(materials);
    const PriceRuleIndex labor_index(labor);
    // A name without a rule falls back to 0.0, separately for material and labor, so an entry from
    // an odd position in the book still gets its material price.
    const SubcomponentPriceFn price = [&](const SubComponent& c) {
        BudgetPriceBooks books{nullptr,         &materials,   &labor,
                               &material_index, &labor_index, QStringLiteral("Bench")};
        const BudgetBookPrices found = _pricebook_units_for_budget_name(books, c.name);
        return std::pair{found.material.value_or(0.0), found.labor.value_or(0.0)};
    };

    // Typed prices on 100 items and 300 manual rows under the standard's classes.
    for (std::size_t i = 0; i < state.items.size() && state._budget_overrides.size() < 100; i += 5) {
        Json typed =
            Json::object({{"material_unit", 21.5}, {"manual_price", true}, {"price_origin", "Typed"}});
        state._budget_overrides.edit()[static_cast<int>(i)] = typed;
    }
    for (int m = 0; m < 300; ++m) {
        // Stepping by seven spreads the rows over the classes, and the suffix grows every 50 rows
        // from 1 to 6: row 120 takes class 840 modulo the number of classes with the suffix -3.
        const QString code = classes[(m * 7) % classes.size()] + QStringLiteral("-%1").arg(m / 50 + 1);
        // Every third row borrows a name that the price book knows and carries a material price of
        // 0.0; the others have a name of their own and a typed 9.5.
        const QString name = m % 3 == 0 ? names[m % names.size()] : QStringLiteral("Manual row %1").arg(m);
        state._manual_budget_rows.edit().push_back(Json{{"code", code.toStdString()},
                                                        {"name", name.toStdString()},
                                                        {"quantity", 2.0 + m % 5},
                                                        {"unit", "m2"},
                                                        {"material_unit", m % 3 == 0 ? 0.0 : 9.5},
                                                        {"labor_unit", 2.0}});
    }

    const EvsCodeServices services = evs_code_services(codes, state.sublayer_code_format);
    RefreshFigures f;
    std::vector<BudgetRow> tree;
    std::vector<std::optional<int>> items;
    std::vector<std::vector<int>> sources;
    // Leaves and code tree are timed together because one call makes both. The rows, items and
    // sources of the last repetition feed the digest and the row set below.
    f.leaves_ms = bench::best_ms(3, [&] {
        const LeafBuild build(state, cache, codes, calculator, earthworks, price);
        BudgetLeafScope scope;
        scope.include_openings = true;
        scope.totals_by_item = build.engine._aggregate_totals_by_item().entries();
        items.clear();
        sources.clear();
        tree = collect_evs_summary_rows(build.sources, scope, services, {&items, &sources}).rows;
    });
    std::vector<BudgetLeaf> leaves;
    // Collects the same leaves without arranging them; the gap to leaves_ms is the cost of the
    // code tree. It also supplies the leaves for the digest, which the combined call does not
    // return here.
    f.only_leaves_ms = bench::best_ms(3, [&] {
        const LeafBuild build(state, cache, codes, calculator, earthworks, price);
        BudgetLeafScope scope;
        scope.include_openings = true;
        scope.totals_by_item = build.engine._aggregate_totals_by_item().entries();
        leaves = collect_budget_leaves(build.sources, scope).leaves;
        f.leaf_count = leaves.size();
    });
    f.tree_rows = tree.size();
    f.leaves_digest = leaves_digest(leaves);
    f.tree_digest = rows_digest(tree, items, sources);

    // The input is filled once, outside the timer, and used by all repetitions. It points to the
    // state, the rule lists and their indexes, so these must stay alive and unchanged until the
    // row set is built.
    BudgetRefreshInput input;
    input.evs_rows = tree;
    input.evs_row_items = items;
    input.evs_row_sources = sources;
    input.budget = &state;
    input.lookup = services.lookup;
    input.chain_codes = services.chain_codes;
    input.books =
        BudgetPriceBooks{nullptr, &materials, &labor, &material_index, &labor_index, QStringLiteral("Bench")};
    input.procurement_packages = &state.procurement_packages;
    input.item_count = static_cast<int>(state.items.size());
    BudgetRowSet set;
    f.rows_ms = bench::best_ms(3, [&] { set = build_budget_row_set(input); });
    f.shown_rows = set.rows.size();
    // The total is read from the last row, so the row set must not be empty and its total row must
    // stay at the end.
    f.total = _num(budget_cell(set.rows.back(), BUDGET_TOTAL_COL));
    BudgetTableView view;
    // Works on the row set left by the last repetition above, so the two steps cannot change
    // places.
    f.view_ms = bench::best_ms(3, [&] {
        view = budget_table_view(set, state, state.procurement_packages, *services.lookup,
                                 static_cast<int>(state.items.size()));
    });
    f.rows_digest = rows_digest(set.rows, set.row_to_item, set.row_sources);
    QCryptographicHash cells(QCryptographicHash::Sha1);
    for (const BudgetRowView& row : view.rows) {
        for (const BudgetCellView& cell : row) {
            add_text(cells, cell.text);
            add_text(cells, cell.tooltip);
            // Packs the three flags into one number with a weight of 1, 2 and 4, so each
            // combination has its own value: a bold, right-aligned cell that cannot be edited
            // gives 5.
            add_number(cells, (cell.right_aligned ? 1 : 0) + (cell.editable ? 2 : 0) + (cell.bold ? 4 : 0));
            add_number(cells, cell.item_index.value_or(-1));
            add_number(cells, cell.background);
            add_number(cells, cell.foreground);
        }
    }
    f.cells_digest = short_digest(cells);
    return f;
}

} // namespace

void print_refresh_figures()
{
    double at_10k = 0.0;
    for (const int count : {10000, 50000}) {
        const RefreshFigures f = refresh_figures(count);
        // The leaves timed alone are left out, because leaves_ms already contains that work.
        const double whole = f.leaves_ms + f.rows_ms + f.view_ms;
        std::printf(
            "refresh: %d measurements, %zu leaves, %zu code-tree rows -> %zu shown (total %.2f): leaves and "
            "code tree %.1f ms (leaves alone %.1f), rows %.1f ms, cells %.1f ms, whole %.1f ms%s\n",
            count, f.leaf_count, f.tree_rows, f.shown_rows, f.total, f.leaves_ms, f.only_leaves_ms, f.rows_ms,
            f.view_ms, whole, count == 10000 ? " (under 100)" : "");
        std::printf("  digests: leaves %s, code tree %s, rows %s, cells %s\n", f.leaves_digest.constData(),
                    f.tree_digest.constData(), f.rows_digest.constData(), f.cells_digest.constData());
        // Keeps the time of the first, smaller size as the divisor for the growth printed in the
        // second round.
        if (count == 10000)
            at_10k = whole;
        else
            std::printf("refresh 50,000 / 10,000 = %.2f (at most 5.5)\n", whole / at_10k);
    }
}
