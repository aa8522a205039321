/*
 * Works on a project's openings, the measurements with a non-empty opening_kind: relinks them to
 * their parents, counts them and lists them for a table. relink_all_openings asks one
 * OpeningParentSearch for each parent and writes the link. linked_opening_rows reads the stored
 * links without renewing them, so relinking has to come first if walls or facades have moved. Its
 * rows go on to group_linked_openings, which merges like rows and gathers their ids, and
 * openings_on_page narrows such ids to one page. Listing is not read-only, as it also writes
 * default sizes and areas into the state.
 */
#include "kelvoran/openings/opening_link_tools.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/project/project_state.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace kelvoran {

namespace {

bool is_opening(const Measurement& m)
{
    return !m.opening_kind.isEmpty();
}

bool positive(double value)
{
    return std::isfinite(value) && value > 0.0;
}

QString capitalised(const QString& text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// The PDF's display name while it is in the registry (its key carries a digest after the name),
// else the key's last path part.
QString pdf_name_of(const ProjectState& state, const QString& key)
{
    if (const QString shown = state._pdf_state.display_name(key); !shown.isEmpty())
        return shown;
    // A missing separator gives -1, so the larger position is the last separator of either kind,
    // and -1 leaves the key whole: "plans/a.pdf" becomes "a.pdf".
    const qsizetype slash = std::max(key.lastIndexOf(u'/'), key.lastIndexOf(u'\\'));
    return slash >= 0 ? key.mid(slash + 1) : key;
}

// Null for a negative or too large index. The pointer leads into the vector itself, which
// linked_opening_rows relies on to turn it back into an index.
const Item* item_at(const std::vector<Item>& items, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < items.size()
               ? &items[static_cast<std::size_t>(index)]
               : nullptr;
}

// Sizes an opening lacks, from its item's defaults.
void fill_missing_sizes(Measurement& m, const Item& item)
{
    // Written as a negated comparison so that NaN counts as missing too, along with 0 and negative
    // sizes.
    if (!(m.opening_width > 0.0) && positive(item.opening_default_width))
        m.opening_width = item.opening_default_width;
    if (!(m.opening_height > 0.0) && positive(item.opening_default_height))
        m.opening_height = item.opening_default_height;
    // Runs even when nothing was filled in, so the stored value follows the sizes on each listing.
    // The area comes from the shape's metrics, not plainly from width times height.
    if (m.opening_mode == QLatin1String("m2") && positive(m.opening_width) && positive(m.opening_height))
        m.value = opening_metrics_from_measurement(m).area;
}

} // namespace

RelinkAllOutcome relink_all_openings(ProjectState& state)
{
    RelinkAllOutcome out;
    // Only the openings' links change below, so the candidates stay as they were gathered.
    OpeningParentSearch parents(state);
    for (Measurement& opening : state.measurements) {
        if (!is_opening(opening) || opening.points.empty())
            continue;
        ++out.checked;
        const std::optional<int> parent =
            parents.parent_of(opening.pdf_path, opening.page_index, opening.points.front());
        // The old parent has to be noted before the link is overwritten; it is reported even when
        // the opening stays with it.
        if (opening.opening_link_mid)
            out.parent_ids.insert(*opening.opening_link_mid);
        if (parent)
            out.parent_ids.insert(*parent);
        else
            ++out.unlinked;
        // Two empty links compare equal, so an opening that had no parent and finds none counts as
        // unlinked but not as changed.
        if (opening.opening_link_mid != parent) {
            opening.opening_link_mid = parent;
            ++out.changed;
        }
        out.touched_ids.insert(opening.id);
    }
    out.touched_ids.insert(out.parent_ids.begin(), out.parent_ids.end());
    // Cleared even when no wall or facade was found, unlike in refresh_opening_links, which
    // returns early and leaves the flag as it was.
    state._opening_links_dirty = false;
    return out;
}

int relinkable_opening_count(const ProjectState& state)
{
    // The same condition as the loop in relink_all_openings, so the count matches its `checked`; a
    // change to one belongs in the other.
    return static_cast<int>(
        std::count_if(state.measurements.begin(), state.measurements.end(),
                      [](const Measurement& m) { return is_opening(m) && !m.points.empty(); }));
}

bool has_finish_layer_measurements(const ProjectState& state)
{
    return std::any_of(state.measurements.begin(), state.measurements.end(), [&state](const Measurement& m) {
        // A Wall without a matching item does not count, hence the null check before the draw mode
        // is read.
        const Item* item = item_for_measurement(m, state.items);
        return m.typ == QLatin1String("Wall") && item != nullptr &&
               item->wall_draw_mode == QLatin1String("finish_layer");
    });
}

// Names and pages come from separate sorted sets, so the text does not tell which page belongs to
// which PDF: page 3 of a.pdf and page 1 of b.pdf give "a.pdf, b.pdf / 1, 3".
QString LinkedOpeningGroup::pdf_page_text() const
{
    if (pdf_names.empty() && pages.empty())
        return QStringLiteral("-");
    QStringList names(pdf_names.begin(), pdf_names.end());
    QStringList numbers;
    for (const int page : pages)
        numbers << QString::number(page);
    return names.join(QStringLiteral(", ")) + QStringLiteral(" / ") + numbers.join(QStringLiteral(", "));
}

QString linked_opening_size_text(double width_m, double height_m, const QString& unit_system)
{
    const double w = std::isfinite(width_m) ? width_m : 0.0;
    const double h = std::isfinite(height_m) ? height_m : 0.0;
    if (w == 0.0 || h == 0.0)
        return QStringLiteral("-");
    if (unit_system == QLatin1String("imperial"))
        return format_length(w, unit_system) + QStringLiteral(" x ") + format_length(h, unit_system);
    // nearbyint rounds halves to even under the default rounding mode.
    const auto mm = [](double metres) {
        // The clamp keeps the product within long long, since converting a larger double is
        // undefined. A size of 1.2 by 1.5 m reads "1200x1500mm".
        return QString::number(
            static_cast<long long>(std::nearbyint(std::clamp(metres * 1000.0, -1e15, 1e15))));
    };
    return mm(w) + QLatin1Char('x') + mm(h) + QStringLiteral("mm");
}

std::vector<LinkedOpeningRow> linked_opening_rows(ProjectState& state, const std::set<int>& item_indices)
{
    std::vector<LinkedOpeningRow> rows;
    // Built before the main loop so that a parent is found wherever it stands in the list. If an
    // id occurs twice, the first measurement keeps it.
    std::map<int, int> item_of_id;
    for (const Measurement& m : state.measurements)
        item_of_id.emplace(m.id, m.item_idx);
    for (Measurement& m : state.measurements) {
        if (!is_opening(m))
            continue;
        const Item* own = item_at(state.items, m.item_idx);
        if (own == nullptr)
            continue;
        // Has to come before the size text and value are read below, and before the filter, so
        // that unlisted openings are filled too.
        fill_missing_sizes(m, *own);
        const Item* linked = nullptr;
        if (m.opening_link_mid) {
            // A link to an id that no longer exists, or to a measurement without an item, leaves
            // no linked item, and the row shows "-".
            const auto parent = item_of_id.find(*m.opening_link_mid);
            if (parent != item_of_id.end())
                linked = item_at(state.items, parent->second);
        }
        // The index is the pointer's distance from the start of the vector; -1 stands for no
        // linked item.
        const int linked_index = linked != nullptr ? static_cast<int>(linked - state.items.data()) : -1;
        if (!item_indices.contains(m.item_idx) && !item_indices.contains(linked_index))
            continue;
        const bool area = m.opening_mode == QLatin1String("m2");
        const QString typ = area ? QStringLiteral("Area") : QStringLiteral("Count");
        LinkedOpeningRow row;
        row.mid = m.id;
        row.opening = own->name;
        row.type = capitalised(m.opening_kind);
        row.size = linked_opening_size_text(m.opening_width, m.opening_height, state.unit_system);
        row.value = convert_value_for_display(typ, std::isfinite(m.value) ? m.value : 0.0, state.unit_system);
        // The item's own unit label wins; the default for the unit system only fills an empty one.
        row.unit = !own->unit.isEmpty() ? own->unit : default_unit_label_for_system(state.unit_system, typ);
        row.linked_item = linked != nullptr ? linked->name : QStringLiteral("-");
        row.pdf_name = pdf_name_of(state, m.pdf_path);
        // The stored index counts from 0, the shown page from 1.
        row.page = m.page_index + 1;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<LinkedOpeningGroup> group_linked_openings(const std::vector<LinkedOpeningRow>& rows)
{
    std::vector<LinkedOpeningGroup> groups;
    std::map<std::tuple<QString, QString, QString, QString, QString>, std::size_t> index;
    for (const LinkedOpeningRow& row : rows) {
        // Size takes part as formatted text, so sizes that round alike fall together: widths of
        // 1.2001 and 1.2002 m both read 1200 in metric.
        const auto key = std::make_tuple(row.opening, row.type, row.size, row.unit, row.linked_item);
        // A new key gets the position its group is about to take. Positions stay valid when the
        // vector grows, where pointers to groups would not.
        auto [it, added] = index.emplace(key, groups.size());
        // The braces fill the fields by position, so they must follow the declaration order of
        // LinkedOpeningGroup.
        if (added)
            groups.push_back(
                {row.opening, row.type, row.size, row.unit, row.linked_item, 0, 0.0, {}, {}, {}});
        LinkedOpeningGroup& group = groups[it->second];
        ++group.count;
        group.total += row.value;
        group.pdf_names.insert(row.pdf_name);
        group.pages.insert(row.page);
        group.ids.insert(row.mid);
    }
    // Groups that differ only in type or unit keep the order of their first rows. Sizes compare as
    // text, so "1000x2100mm" comes before "900x2100mm".
    std::stable_sort(groups.begin(), groups.end(),
                     [](const LinkedOpeningGroup& a, const LinkedOpeningGroup& b) {
                         return std::make_tuple(a.opening.toLower(), a.linked_item.toLower(), a.size) <
                                std::make_tuple(b.opening.toLower(), b.linked_item.toLower(), b.size);
                     });
    return groups;
}

std::set<int> openings_on_page(const ProjectState& state, const std::set<int>& ids, const QString& pdf_path,
                               int page_index)
{
    std::set<int> out;
    for (const Measurement& m : state.measurements) {
        // Ids of walls, of other pages or of nothing at all drop out silently.
        if (ids.contains(m.id) && is_opening(m) && m.pdf_path == pdf_path && m.page_index == page_index)
            out.insert(m.id);
    }
    return out;
}

} // namespace kelvoran
