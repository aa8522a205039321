/*
 * Fills a ProjectState in memory, so the benchmarks need no project file. build() lays down items
 * first, then measurements that index those items and link to walls made earlier in the same loop,
 * then page multipliers and, on request, phases. It expects a state with no items, since
 * measurements pick theirs by position from 0 to kItems - 1. The random seed is fixed, so runs of
 * one build see the same project. price_every_sub_component() reads the sub-components of the
 * items, so it has to come after build().
 */
#pragma once
// The synthetic take-off of the quantity and budget benchmarks: 500 items of every measured type
// with three sub-components each (some formulas), on 20 pages of two PDFs at a scale of 50: walls
// with openings linked to walls of their page, finish layers offset from walls, areas with holes
// and walls inside, roofs, counts, lines, volumes and facades, and page multipliers. With phases,
// two phase outlines split every page down the middle.

#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/page_factors.h"

#include <QSet>
#include <QString>

#include <random>
#include <vector>

namespace bench {

using namespace kelvoran;

constexpr int kItems = 500;
constexpr int kPages = 20;
constexpr double kScale = 50.0; // scene units per metre
constexpr double kPageSize = 20000.0;

// Item i takes entry i % 10, so each entry stands for 50 of the 500 items and walls make up 150.
// The order matters: build() also picks item settings by i % 10 and counts on the last entry being
// a wall.
inline const char* const kTypes[] = {"Wall",  "Wall",   "Area",   "Area",   "Roof",
                                     "Count", "Linear", "Volume", "Facade", "Wall"};

inline Json sub_row(const char* name, const char* method, const char* formula, double thickness)
{
    Json row = Json::object();
    row["name"] = name;
    row["unit"] = "m2";
    row["calculation_method"] = method;
    row["custom_formula"] = formula;
    // The formulas in build() use step and thickness by these key names, so a key renamed here has
    // to be renamed there too.
    row["parameters"] = Json::object({{"thickness", thickness}, {"step", 0.6}, {"layers", 2}});
    row["footprint_mode"] = "all";
    return row;
}

inline void build(ProjectState& state, int measurement_count, bool phases = false)
{
    // Every draw comes from this one generator, so an added, removed or reordered draw changes all
    // the measurements after it and makes timings hard to compare with earlier ones.
    std::mt19937 random(11);
    // The upper bound is 17,500; with the largest size of 400 a shape ends at 17,900 at most,
    // within the page of 20,000.
    std::uniform_real_distribution<double> pos(500.0, kPageSize - 2500.0);
    // Rooms and walls of 1 to 8 m, on plans of 400 m by 400 m.
    std::uniform_real_distribution<double> size(50.0, 400.0);
    const QString keys[2] = {QStringLiteral("embedded://Block A.pdf#aaaaaaaaaaaa"),
                             QStringLiteral("embedded://Block B.pdf#bbbbbbbbbbbb")};
    for (const QString& key : keys) {
        state._pdf_state.order.append(key);
        state._pdf_state.set_display_name(key, key.mid(11, 11));
        state._pdf_state.set_scale(key, kScale);
    }
    for (int i = 0; i < kItems; ++i) {
        Item item;
        item.typ = QString::fromLatin1(kTypes[i % 10]);
        item.name = QStringLiteral("%1 %2").arg(item.typ).arg(i);
        item.unit = item.typ == QLatin1String("Count") ? QStringLiteral("tk") : QStringLiteral("m2");
        item.height = 2.7;
        item.thickness = i % 4 == 0 ? 0.0 : 0.2;
        item.wall_kind = i % 3 == 0 ? QStringLiteral("masonry") : QStringLiteral("light");
        item.depth = 0.3;
        item.pitch_deg = item.typ == QLatin1String("Roof") ? 27.0 : 0.0;
        item.wall_use_net = i % 2 == 0;
        // Remainder 9 is the last wall entry of kTypes, so only walls become finish layers: item 9
        // with net_snapshot, item 19 with gross.
        if (i % 10 == 9) {
            item.wall_draw_mode = QStringLiteral("finish_layer");
            item.finish_area_basis = i % 20 == 9 ? QStringLiteral("net_snapshot") : QStringLiteral("gross");
        }
        // The names are the same on every item, so the whole take-off has three distinct ones. The
        // custom formula is stored in every Screed row, but the method selects it only where i % 5
        // is 0, which falls on Wall and Count items.
        item.subcomponents = {sub_row("Board 13 mm", "area", "", 0.0),
                              sub_row("Studs", "length / step", "", 0.0),
                              sub_row("Screed", i % 5 == 0 ? "custom" : "area*thickness",
                                      "math.ceil(length / step) * height + area * thickness", 0.05)};
        state.items.push_back(item);
    }
    // Ids of the walls placed so far on each page; links are drawn from here, so they point only
    // to measurements that already exist.
    std::vector<std::vector<int>> walls_on_page(kPages);
    for (int n = 0; n < measurement_count; ++n) {
        const int item_idx = static_cast<int>(random() % kItems);
        const Item& item = state.items[static_cast<std::size_t>(item_idx)];
        const int page = static_cast<int>(random() % kPages);
        Measurement m;
        m.id = state._next_measurement_id++;
        m.item_idx = item_idx;
        // Pages alternate between the two PDFs: page 7 is index 3 of the second one.
        m.pdf_path = keys[page % 2];
        m.page_index = page / 2;
        m.typ = item.typ;
        const double x = pos(random), y = pos(random), w = size(random), h = size(random);
        if (item.typ == QLatin1String("Wall")) {
            m.points = {{x, y}, {x + w, y}, {x + w, y + h}};
            // A finish layer that comes before any wall of its page has nothing to offset from, so
            // it goes to the other branch and is listed as a source itself. Layers with a source
            // are not listed, so no layer is offset from another layer that has one.
            if (item.wall_draw_mode == QLatin1String("finish_layer") && !walls_on_page[page].empty()) {
                const int source = walls_on_page[page][random() % walls_on_page[page].size()];
                m.offset_source_mid = source;
                m.exclude_opening_links = true;
                m.manual_wall_gross_area = 1.0;
            } else {
                walls_on_page[page].push_back(m.id);
            }
        } else if (item.typ == QLatin1String("Count")) {
            m.points = {{x, y}};
            m.value = 1.0;
            if (n % 2 == 0 && !walls_on_page[page].empty()) {
                m.opening_kind = QStringLiteral("window");
                m.opening_width = 1.2;
                m.opening_height = 1.5;
                m.opening_link_mid = walls_on_page[page][random() % walls_on_page[page].size()];
            }
        } else if (item.typ == QLatin1String("Linear")) {
            m.points = {{x, y}, {x + w, y + h}};
        } else {
            const double big = 1.0;
            m.points = {{x, y}, {x + big * w, y}, {x + big * w, y + big * h}, {x, y + big * h}};
            if (n % 3 == 0)
                m.holes = std::vector<PointList>{
                    {{x + 10, y + 10}, {x + 60, y + 10}, {x + 60, y + 60}, {x + 10, y + 60}}};
        }
        state.measurements.push_back(std::move(m));
    }
    // Steps of 4 give even pages only, so the factor of 3 falls on indices 0, 2, 4, 6 and 8 of the
    // first PDF.
    for (int page = 0; page < kPages; page += 4)
        state.page_typical_factors[to_utf8(page_factor_key(keys[page % 2], page / 2))] = 3.0;
    if (!phases)
        return;
    int id = 1;
    for (int page = 0; page < kPages; ++page) {
        const double half = kPageSize / 2.0;
        for (const double x0 : {0.0, half}) {
            Phase phase;
            phase.id = id++;
            phase.name = QStringLiteral("Phase %1").arg(phase.id);
            phase.pdf_path = keys[page % 2];
            phase.page_index = page / 2;
            phase.points = {{x0, 0.0}, {x0 + half, 0.0}, {x0 + half, kPageSize}, {x0, kPageSize}};
            state.phases.push_back(phase);
        }
    }
}

// Every sub-component name of the take-off priced (material and labour), so that each budget leaf
// is a priced row the table shows.
inline void price_every_sub_component(kelvoran::ProjectState& state)
{
    using kelvoran::Json;
    Json materials = Json::array();
    Json labor = Json::array();
    QSet<QString> seen;
    for (const kelvoran::Item& item : state.items) {
        for (const Json& row : item.subcomponents) {
            const QString name = kelvoran::json_string(row, "name");
            // Rules match by name, so a repeated name adds nothing; from build() this leaves three
            // rules in each list.
            if (name.isEmpty() || seen.contains(name))
                continue;
            seen.insert(name);
            materials.push_back(Json{{"match", name.toStdString()}, {"price", 3.5}});
            labor.push_back(Json{{"match", name.toStdString()}, {"price", 1.25}});
        }
    }
    state.material_price_rules = kelvoran::normalize_price_rules(materials);
    state.labor_price_rules = kelvoran::normalize_price_rules(labor);
}

} // namespace bench
