/*
 * Turns budget rows of one phase into reusable references, stores them in a JSON library, and
 * scales them to the area and floor height of another phase. row_to_reference and make_reference
 * build a reference, grouped_entries and table_rows lay it out for display, and generate_rows
 * produces the scaled budget rows. Generated rows carry their base figures and a copy of the
 * source row, from which refresh_application_rows recomputes them when the target measurement's
 * area changes. The caller owns the reference list and the LibrarySync beside it; note_read has to
 * record the ids seen before write_library can tell a deleted entry from a new one.
 */
#include "kelvoran/phases/reference_objects.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/phases/quantity_sets.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/legacy_repair.h"
#include "kelvoran/project/measurement_record.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <map>

namespace kelvoran::reference_objects {

namespace {

// Used for both reading and writing the library, so changing it would make the entries of existing
// files unreachable.
const char* const kLibraryKey = "reference_objects";
const char* const kOrigin = "Reference object";
// Serves as the smallest usable area or quantity and as the slack that round_up_count allows for
// floating-point noise.
constexpr double kTiny = 1e-9;

QString text_of(const Json& value)
{
    return json_to_qstring(value);
}

QString member_text(const Json& object, std::string_view key)
{
    return text_of(member(object, key));
}

double num(const Json& value)
{
    return quantity_sets::num(value);
}

const Json& rows_of(const Json& ref)
{
    return member(ref, "rows");
}

// Ids are compared in trimmed form throughout, so " a1 " and "a1" count as the same reference. The
// stored field itself is not altered.
QString id_of(const Json& ref)
{
    return member_text(ref, "id").trimmed();
}

// A fixed-point number with the given decimals, "-0" written as "0".
QString fixed(double value, int decimals)
{
    // Text such as "-0.00" comes from tiny negative values: -0.001 at two decimals. Dropping the
    // sign is decided on the rounded text, because the value itself is still below zero.
    QString text = format_fixed(std::isfinite(value) ? value : 0.0, decimals);
    if (text.startsWith(QLatin1Char('-')) && text.mid(1).remove(QLatin1Char('0')) == QLatin1String("."))
        text.remove(0, 1);
    return text;
}

} // namespace

const QStringList& table_columns()
{
    // The order matches the cells that table_rows fills. That function supplies the first nine;
    // the last column is carried by the uses_height flag instead of a cell.
    static const QStringList columns{"Code",     "Description", "Ref qty",     "Unit",    "Per m²",
                                     "Mat/unit", "Labor/unit",  "Gross / Net", "Comment", "Uses height"};
    return columns;
}

// Spellings that subcomponent_uses_height compares after it has removed spaces and lowered the
// case, so an entry with a space or a capital would never match.
const QStringList& height_calc_methods()
{
    static const QStringList methods{"lengthwidthheight",   "itemqtywidthheight",   "item_qtywidthheight",
                                     "length*width*height", "itemqty*width*height", "item_qty*width*height"};
    return methods;
}

// Offered by known_groups only while no reference has a group of its own.
const QStringList& default_groups()
{
    static const QStringList groups{"Vundamendid", "Seinad", "Viimistlused"};
    return groups;
}

QString fmt2(double value)
{
    return fixed(value, 2);
}

// A missing, null or empty name gives "Reference", so list entries and generated notes have
// something to show.
QString reference_name(const Json& ref)
{
    const Json* name = find_member(ref, "name");
    if (name == nullptr || name->is_null())
        return QStringLiteral("Reference");
    const QString text = text_of(*name);
    return text.isEmpty() ? QStringLiteral("Reference") : text;
}

double base_area(const Json& ref)
{
    return num(member(ref, "base_area"));
}

// Gives the area only if it can serve as a divisor. Missing, unreadable, zero and negative values
// give nullopt, which generate_rows turns into an error message.
std::optional<double> usable_base_area(const Json& ref)
{
    const Json& v = member(ref, "base_area");
    // num() reads what is no finite number as 0, which the bound below refuses.
    const double area = num(v);
    if (!std::isfinite(area) || !(area > kTiny))
        return std::nullopt;
    return area;
}

// True if at least one row depends on floor height. The flag may be a real boolean or another JSON
// value, which is then judged by truthy().
bool has_height_rows(const Json& ref)
{
    const Json& rows = rows_of(ref);
    if (!rows.is_array())
        return false;
    return std::any_of(rows.begin(), rows.end(), [](const Json& row) {
        const Json& v = member(row, "use_floor_height");
        return v.is_boolean() ? v.get<bool>() : truthy(v);
    });
}

QString new_reference_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// --- Library file ------------------------------------------------------------------------------

LibraryFile read_library(const QString& path)
{
    ListFile file = read_list_file(path, kLibraryKey);
    return {std::move(file.entries), file.unreadable};
}

// Joins two lists without repeating an id. The first occurrence wins, so entries of first take
// precedence over entries of second, and a later duplicate within the same list is dropped as
// well. Values that are not objects are left out.
JsonList merge_reference_lists(const JsonList& first, const JsonList& second)
{
    JsonList out;
    out.reserve(first.size() + second.size());
    QSet<QString> taken;
    for (const JsonList* list : {&first, &second}) {
        for (const Json& entry : *list) {
            if (!entry.is_object())
                continue;
            // The id may have to be added, and the input lists are const, so the work is done on a
            // copy.
            Json copy = entry;
            QString id = id_of(copy);
            if (id.isEmpty()) {
                // Derived from the content, so that opening the same project again finds it.
                id = quantity_set_id(entry);
                copy["id"] = to_json(id);
            }
            if (taken.contains(id))
                continue;
            taken.insert(id);
            out.push_back(std::move(copy));
        }
    }
    return out;
}

// Remembers every id seen in memory or in the file. Ids are only added here, never removed, so a
// reference deleted later is still recognised by write_library as one this window already knew.
void note_read(LibrarySync& sync, const JsonList& refs, const LibraryFile& file)
{
    sync.unreadable = file.unreadable;
    for (const JsonList* list : {&refs, &file.references})
        for (const Json& ref : *list)
            if (const QString id = id_of(ref); !id.isEmpty())
                sync.known_ids.insert(id);
}

// Merges the file's current content into refs and writes the result. Without a user change it
// writes only if sync is dirty. The caller's refs may grow, since entries added to the file by
// another window are appended to it.
WriteOutcome write_library(const QString& path, JsonList& refs, LibrarySync& sync, bool user_change)
{
    if (!user_change && !sync.dirty)
        return WriteOutcome::Unchanged;
    // The file is read again right before writing, since it may have changed after the last
    // note_read.
    const LibraryFile on_disk = read_library(path);
    if (on_disk.unreadable) {
        // An unreadable file is left alone unless the user asked for the change. In that case
        // keep_unreadable_file is called first, because the write below replaces the content at
        // this path.
        if (!user_change) {
            sync.unreadable = true;
            return WriteOutcome::KeptUnreadable;
        }
        keep_unreadable_file(path);
    }
    // What another window added since this one last looked is kept; what this one deleted stays
    // deleted, because its id is known here.
    QSet<QString> ours;
    for (const Json& ref : refs)
        if (const QString id = id_of(ref); !id.isEmpty())
            ours.insert(id);
    for (const Json& ref : on_disk.references) {
        const QString id = id_of(ref);
        // Example: known ids are A and B, refs holds A, and the file holds A, B and C. B is known
        // but gone from refs, so it was deleted here and is skipped; C is unknown, so it is added.
        // The file then holds A and C.
        if (id.isEmpty() || ours.contains(id) || sync.known_ids.contains(id))
            continue;
        refs.push_back(ref);
        ours.insert(id);
    }
    Json doc = Json::object();
    doc[kLibraryKey] = Json(refs);
    write_json_file(path, doc, WriteMode::Atomic);
    // Updated only after the write call has returned. From now on the known ids are exactly those
    // just written, so whatever appears in the file later counts as new.
    sync.known_ids = ours;
    sync.dirty = false;
    sync.unreadable = false;
    return WriteOutcome::Written;
}

// --- List and table ----------------------------------------------------------------------------

std::vector<ListEntry> grouped_entries(const JsonList& refs, const QSet<QString>& collapsed)
{
    // Holds pointers into refs, which must not change while the entries are being built. The
    // finished entries contain only copied text, so they do not depend on refs afterwards.
    std::map<QString, std::vector<const Json*>> named;
    std::map<QString, QString> shown_name;
    std::vector<const Json*> ungrouped;
    for (const Json& ref : refs) {
        if (!ref.is_object())
            continue;
        const QString group = member_text(ref, "group").trimmed();
        if (group.isEmpty()) {
            ungrouped.push_back(&ref);
            continue;
        }
        named[group].push_back(&ref);
    }
    auto by_name = [](const Json* a, const Json* b) {
        return reference_name(*a).compare(reference_name(*b), Qt::CaseInsensitive) < 0;
    };
    std::vector<QString> groups;
    for (const auto& [g, list] : named)
        groups.push_back(g);
    // The map orders its keys with regard to case, so the names are sorted again without it.
    // Groups that differ only in case remain separate groups, and the stable sort keeps them in
    // the map's order.
    std::stable_sort(groups.begin(), groups.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    std::vector<ListEntry> out;
    // Appends one entry per reference with name, base area and row count. A rows value that is not
    // an array counts as 0 rows.
    auto add_refs = [&out](const std::vector<const Json*>& list) {
        for (const Json* ref : list) {
            const Json& rows = rows_of(*ref);
            const auto n = rows.is_array() ? rows.size() : 0;
            ListEntry e;
            e.id = id_of(*ref);
            e.text =
                QStringLiteral("%1\n%2 m² · %3 rows").arg(reference_name(*ref), fmt2(base_area(*ref))).arg(n);
            out.push_back(std::move(e));
        }
    };
    for (const QString& g : groups) {
        auto list = named[g];
        std::stable_sort(list.begin(), list.end(), by_name);
        // collapsed is matched against the trimmed group name as stored, not the upper-case form
        // shown. A folded group keeps its header and full count while its references are left out.
        const bool folded = collapsed.contains(g);
        ListEntry h;
        h.header = true;
        h.group = g;
        h.text = QStringLiteral("%1 %2 (%3)")
                     .arg(folded ? QStringLiteral(">") : QStringLiteral("v"), g.toUpper())
                     .arg(list.size());
        out.push_back(std::move(h));
        if (!folded)
            add_refs(list);
    }
    // References without a group follow all the groups and get no header.
    std::stable_sort(ungrouped.begin(), ungrouped.end(), by_name);
    add_refs(ungrouped);
    return out;
}

// Lists each group name in use once, sorted without regard to case. Duplicates are found by exact
// comparison after trimming, the same rule by which grouped_entries separates groups.
QStringList known_groups(const JsonList& refs)
{
    QStringList groups;
    for (const Json& ref : refs) {
        const QString g = member_text(ref, "group").trimmed();
        if (!g.isEmpty() && !groups.contains(g))
            groups.append(g);
    }
    if (groups.isEmpty())
        return default_groups();
    std::stable_sort(groups.begin(), groups.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return groups;
}

// Builds display rows with a header wherever the category changes. This relies on rows_by_category
// returning rows of one category next to each other; otherwise a category would get several
// headers. Rows with an empty category get none.
std::vector<TableRow> table_rows(const Json& ref, const std::function<QString(const QString&)>& category_name)
{
    const std::vector<quantity_sets::CategorizedRow> entries =
        quantity_sets::rows_by_category(rows_of(ref), false);
    std::vector<TableRow> out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const quantity_sets::CategorizedRow& e = entries[i];
        if (!e.category.isEmpty() && (i == 0 || entries[i - 1].category != e.category)) {
            TableRow h;
            h.header = true;
            h.category = e.category;
            h.cells = QStringList(9, QString());
            h.cells[0] = e.category;
            // category_name may be an empty function. If it gives no name, or merely repeats the
            // category code, the header shows "Category" instead.
            QString name = category_name ? category_name(e.category) : QString();
            if (name.isEmpty() || name == e.category)
                name = QStringLiteral("Category");
            h.cells[1] = name;
            out.push_back(std::move(h));
        }
        const Json& row = *e.row;
        TableRow r;
        r.category = e.category;
        // Taken from the categorized entry and not from the position in out, because headers and
        // the grouping by category shift the displayed positions.
        r.index = e.index;
        r.cells = {member_text(row, "code"),
                   e.name,
                   fmt2(num(member(row, "quantity"))),
                   member_text(row, "unit"),
                   fmt2(num(member(row, "per_unit"))),
                   fmt2(num(member(row, "material_unit"))),
                   fmt2(num(member(row, "labor_unit"))),
                   member_text(row, "gross_net"),
                   member_text(row, "comment")};
        const Json& u = member(row, "use_floor_height");
        r.uses_height = u.is_boolean() ? u.get<bool>() : truthy(u);
        out.push_back(std::move(r));
    }
    return out;
}

// Combines individually chosen positions with all rows of the chosen categories. The set removes
// overlaps and yields ascending positions, so a caller that erases one by one must start from the
// last, or the later positions would shift.
std::vector<int> rows_to_delete(const Json& ref, const std::set<int>& positions,
                                const QSet<QString>& categories)
{
    std::set<int> out;
    const Json& rows = rows_of(ref);
    if (!rows.is_array())
        return {};
    const int n = static_cast<int>(rows.size());
    // Positions outside the array and entries that are not objects are ignored, so an outdated
    // selection cannot index past the end.
    for (int p : positions)
        if (p >= 0 && p < n && rows[static_cast<std::size_t>(p)].is_object())
            out.insert(p);
    if (!categories.isEmpty()) {
        for (int i = 0; i < n; ++i) {
            const Json& row = rows[static_cast<std::size_t>(i)];
            if (row.is_object() && categories.contains(quantity_sets::row_category(member_text(row, "code"))))
                out.insert(i);
        }
    }
    return {out.begin(), out.end()};
}

// --- Making a reference from a phase -----------------------------------------------------------

QString clean_name(const QString& text)
{
    // Used for comparing names, not for display: "  Outer   WALL " becomes "outer wall".
    return text.trimmed().toCaseFolded().simplified();
}

// Looks for signs of height in order: the method name, a positive height parameter, then free
// formula text. The first hit decides.
bool subcomponent_uses_height(const Json& sub)
{
    const Json* m = find_member(sub, "calculation_method");
    // "calc" is consulted as a method only if the "calculation_method" key is absent.
    if (m == nullptr)
        m = find_member(sub, "calc");
    QString method = m ? text_of(*m) : QString();
    method = method.remove(QLatin1Char(' ')).trimmed().toLower();
    // "Length x Height" has become "lengthxheight" by now and is caught by the substring test. The
    // listed methods are needed because spellings such as "length*width*height" do not contain
    // "xheight".
    if (height_calc_methods().contains(method) || method.contains(QLatin1String("xheight")))
        return true;
    const Json& params = member(sub, "parameters");
    // A height parameter counts only together with a method; without one, the value alone does not
    // show that height enters the calculation.
    if (!method.isEmpty() && params.is_object() && num(member(params, "height")) > 0.0)
        return true;
    for (const char* key : {"formula", "custom_formula", "calculation", "calc"}) {
        QString t = member_text(sub, key);
        if (t.remove(QLatin1Char(' ')).toLower().contains(QLatin1String("height")))
            return true;
    }
    return false;
}

// Decides from the source items whether a budget row should scale with floor height, and falls
// back on the row's own text if no item settles it. Source indexes outside items are skipped.
bool row_uses_floor_height(const std::vector<Item>& items, const std::vector<int>& sources,
                           const QString& description, const QString& gross_net, const QString& comment)
{
    const QString desc = clean_name(description);
    for (int idx : sources) {
        if (idx < 0 || idx >= static_cast<int>(items.size()))
            continue;
        const Item& item = items[static_cast<std::size_t>(idx)];
        // One source item in this drawing mode is enough, whatever the description says.
        if (item.wall_draw_mode.trimmed().toLower() == QLatin1String("finish_layer"))
            return true;
        if (item.typ == QLatin1String("Wall") && clean_name(item.name) == desc)
            return true;
        for (const Json& sub : item.subcomponents) {
            if (!sub.is_object())
                continue;
            const QString sub_name = clean_name(member_text(sub, "name"));
            // An empty name on either side cannot rule out a match, so such a subcomponent is
            // still examined.
            if ((sub_name == desc || sub_name.isEmpty() || desc.isEmpty()) && subcomponent_uses_height(sub))
                return true;
        }
    }
    // Joining with spaces also puts a space after a description that ends in "height", so "Wall
    // height" matches "height " even when the other two texts are empty.
    const QString all = QStringList{description, gross_net, comment}.join(QLatin1Char(' ')).toLower();
    return all.contains(QLatin1String("height:")) || all.contains(QLatin1String("height "));
}

// Picks a typical floor height that a single outlier barely affects. With an even count it takes
// the upper of the two middle values: 2.5, 3.0, 3.2, 4.0 gives 3.2. If no usable height remains,
// the default applies.
double middle_height(std::vector<double> heights)
{
    // NaN has to go before sorting, since it would break the ordering std::sort requires. The
    // negated comparison catches it along with zero and negative heights.
    std::erase_if(heights, [](double h) { return !(h > 0.0) || !std::isfinite(h); });
    if (heights.empty())
        return DEFAULT_FLOOR_HEIGHT;
    std::sort(heights.begin(), heights.end());
    return heights[heights.size() / 2];
}

// Converts one budget row, or gives nullopt if it has no positive quantity or no unit, as there
// would be nothing to scale. Both the absolute quantity and the amount per base area are stored:
// 125 on a base of 50 gives 2.5.
std::optional<Json> row_to_reference(const BudgetRow& row, double base, bool use_floor_height)
{
    // Rows may be shorter than the full column set; a missing column reads as an empty cell.
    auto cell = [&row](int c) {
        return c < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(c)] : BudgetCell();
    };
    const double quantity = cell(2).number();
    const QString unit = cell(3).text().trimmed();
    if (!std::isfinite(quantity) || !(quantity > kTiny) || unit.isEmpty())
        return std::nullopt;
    auto price = [&cell](int c) {
        const double v = cell(c).number();
        return std::isfinite(v) ? v : 0.0;
    };
    Json r = Json::object();
    r["code"] = to_json(cell(0).text().trimmed());
    r["name"] = to_json(cell(1).text().trimmed());
    r["quantity"] = quantity;
    r["unit"] = to_json(unit);
    r["per_unit"] = base > 0.0 ? quantity / base : 0.0;
    r["material_unit"] = price(4);
    r["labor_unit"] = price(5);
    r["gross_net"] = to_json(cell(9).text().trimmed());
    r["comment"] = to_json(row.size() > 10 ? cell(10).text().trimmed() : QString());
    r["use_floor_height"] = use_floor_height;
    return r;
}

// A phase without an id is stored as null. The empty group places a new reference among the
// ungrouped ones in grouped_entries.
Json make_reference(const QString& id, const QString& name, double base, const SourcePhase& phase,
                    double base_floor_height, JsonList rows)
{
    Json ref = Json::object();
    ref["id"] = to_json(id);
    ref["name"] = to_json(name);
    ref["base_area"] = base;
    ref["base_unit"] = "m²";
    ref["source_phase_id"] = phase.id ? Json(*phase.id) : Json();
    ref["source_phase_name"] = to_json(phase.name);
    ref["source_pdf"] = to_json(phase.pdf);
    ref["source_page_index"] = phase.page_index;
    ref["base_floor_height"] = base_floor_height;
    ref["group"] = "";
    ref["rows"] = Json(std::move(rows));
    return ref;
}

// --- Applying ----------------------------------------------------------------------------------

double points_area_m2(const PointList& points, double scale)
{
    if (points.size() < 3 || !std::isfinite(scale) || !(scale > 0.0))
        return 0.0;
    const std::optional<Shape> shape = valid_polygon_shape(points);
    if (!shape)
        return 0.0;
    // The scale applies to lengths, so area is divided by its square: a 200 by 100 rectangle at
    // scale 100 gives 20000 / 10000 = 2 m².
    const double area = shape->area() / (scale * scale);
    return std::isfinite(area) && area > 0.0 ? area : 0.0;
}

bool is_count_unit(const QString& unit)
{
    QString u = unit.trimmed().toLower();
    // Superscript two and three become plain digits, so "m²" and "m2" are looked up as the same
    // unit.
    u.replace(QChar(0x00B2), QLatin1Char('2')).replace(QChar(0x00B3), QLatin1Char('3'));
    return quantity_sets::count_units().contains(u);
}

double scaled_quantity(double quantity, const QString& unit)
{
    return quantity_sets::scaled_quantity(quantity, unit);
}

namespace {

double round_up_count(double v)
{
    if (!(v > 0.0))
        return 0.0;
    // Rounds up to whole pieces, so 3.2 becomes 4. The slack keeps noise from adding a piece:
    // 3.0000000001 stays 3.
    return std::ceil(v - kTiny);
}

double read_decimal(const QString& text)
{
    // Accepts a decimal comma: "12,5" reads as 12.5.
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t.toDouble();
}

} // namespace

// Multiplies the quantities written inside a text and leaves everything else as it is. With factor
// 2, "Gross: 12,5 m²" becomes "Gross: 25.00 m²". The counts flag turns on rounding up for count
// units and the second pass over bracketed counts.
QString scale_quantities_in_text(const QString& text, double factor, bool counts)
{
    if (text.isEmpty())
        return text;
    static const QRegularExpression quantities(QStringLiteral(
        R"(\b(Gross|Net|Openings|Deducted openings|Deducted cut-outs)(:?\s*)(\d+(?:[.,]\d+)?)(\s+)([^\s;()]+))"));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = quantities.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        double v = read_decimal(m.captured(3)) * factor;
        const QString unit = m.captured(5);
        if (counts && is_count_unit(unit))
            v = round_up_count(v);
        out += m.captured(1) + m.captured(2) + fixed(v, 2) + QLatin1Char(' ') + unit;
        last = m.capturedEnd();
    }
    out += text.mid(last);
    if (!counts)
        return out;
    // The second pass cannot scale a number twice: it needs a bracket directly before the number,
    // whereas the first needs one of its labels there.
    static const QRegularExpression count_re(
        QStringLiteral(R"(\((\d+(?:[.,]\d+)?)\s+(opening|openings|tk|pcs|pc|count)\))"),
        QRegularExpression::CaseInsensitiveOption);
    QString result;
    result.reserve(out.size());
    last = 0;
    auto ct = count_re.globalMatch(out);
    while (ct.hasNext()) {
        const auto m = ct.next();
        result += out.mid(last, m.capturedStart() - last);
        // With factor 1.5, "(3 openings)" gives 4.5 and is written as "(5 openings)". The matched
        // unit word is not kept; the result reads "opening" for 1 and "openings" otherwise.
        const double v = round_up_count(read_decimal(m.captured(1)) * factor);
        const auto whole = static_cast<long long>(v);
        result += QStringLiteral("(%1 %2)").arg(whole).arg(whole == 1 ? QStringLiteral("opening")
                                                                      : QStringLiteral("openings"));
        last = m.capturedEnd();
    }
    result += out.mid(last);
    return result;
}

// Scales each row by target area over base area, and rows that use floor height also by target
// height over base height. From 50 m² to 100 m² and from 2.5 m to 3 m the factors are 2 and 1.2,
// so a quantity of 10 becomes 24 before unit handling. Only an unusable base area sets an error;
// other unusable input simply yields no rows.
Generated generate_rows(const Json& ref, const Target& target)
{
    Generated out;
    const std::optional<double> base = usable_base_area(ref);
    if (!base) {
        out.error = QStringLiteral("Reference has no usable base area.");
        return out;
    }
    const double factor = target.area / *base;
    const bool height_rows = has_height_rows(ref);
    const double base_h = std::max(num(member(ref, "base_floor_height")), kTiny);
    const double target_h = height_rows ? target.floor_height : 0.0;
    // Without a positive target height the factor stays 1, so height rows then scale by area
    // alone.
    const double h_factor = height_rows && target_h > 0.0 ? target_h / base_h : 1.0;
    const QString name = reference_name(ref);
    const Json& rows = rows_of(ref);
    if (!rows.is_array() || !std::isfinite(factor))
        return out;
    for (const Json& row : rows) {
        if (!row.is_object())
            continue;
        const Json& u = member(row, "use_floor_height");
        const bool uses_h = u.is_boolean() ? u.get<bool>() : truthy(u);
        const double row_factor = uses_h ? factor * h_factor : factor;
        const double base_qty = num(member(row, "quantity"));
        const QString unit = member_text(row, "unit");
        const double quantity = scaled_quantity(base_qty * row_factor, unit);
        if (!(quantity > 0.0) || !std::isfinite(quantity))
            continue;
        const double mu = num(member(row, "material_unit"));
        const double lu = num(member(row, "labor_unit"));
        const double material = quantity * mu, labor = quantity * lu, total = quantity * (mu + lu);
        // Finite factors can still overflow when multiplied, so the products are checked too and
        // such a row is dropped.
        if (!std::isfinite(material) || !std::isfinite(labor) || !std::isfinite(total))
            continue;
        QString note = QStringLiteral("Reference: %1; Base: %2 m²; Target: %3 m²; Factor: %4")
                           .arg(name, fmt2(*base), fmt2(target.area), fixed(factor, 4));
        if (uses_h)
            note += QStringLiteral("; Height: %1 m -> %2 m; H factor: %3; Row factor: %4")
                        .arg(fixed(num(member(ref, "base_floor_height")), 3), fixed(target_h, 3),
                             fixed(h_factor, 4), fixed(row_factor, 4));
        Json g = Json::object();
        g["code"] = to_json(member_text(row, "code"));
        g["name"] = to_json(member_text(row, "name"));
        g["quantity"] = quantity;
        g["unit"] = to_json(unit);
        g["material_unit"] = mu;
        g["labor_unit"] = lu;
        g["material"] = material;
        g["labor"] = labor;
        g["total"] = total;
        // Quantities here are scaled without rounding and bracketed counts stay as they are; the
        // comment below is scaled with counts on.
        g["gross_net"] = to_json(scale_quantities_in_text(member_text(row, "gross_net"), row_factor, false));
        g["comment"] = to_json(quantity_sets::join_comment(
            {note, scale_quantities_in_text(member_text(row, "comment"), row_factor, true)}));
        g["price_origin"] = kOrigin;
        g["reference_object_id"] = to_json(id_of(ref));
        g["reference_object_name"] = to_json(member_text(ref, "name"));
        g["reference_target_phase_id"] = target.phase_id ? Json(*target.phase_id) : Json();
        g["reference_target_phase_name"] = to_json(target.phase_name);
        g["reference_target_pdf"] = to_json(target.pdf);
        g["reference_target_page_index"] = target.page_index ? Json(*target.page_index) : Json();
        g["reference_target_measurement_id"] = target.measurement_id ? Json(*target.measurement_id) : Json();
        // The base area, the heights, the base quantity and the row copy are what
        // refresh_application_rows works from. Renaming one of these keys here without changing it
        // there would break later refreshes.
        g["reference_base_area"] = *base;
        g["reference_target_area"] = target.area;
        g["reference_base_floor_height"] = num(member(ref, "base_floor_height"));
        g["reference_target_floor_height"] = target_h;
        g["reference_height_factor"] = uses_h ? h_factor : 1.0;
        g["reference_base_quantity"] = base_qty;
        // The untouched source row is kept because the texts above are already scaled and could
        // not serve as a starting point again.
        g["reference_row"] = row;
        out.rows.push_back(std::move(g));
    }
    return out;
}

namespace {

// Unlike num(), this separates a missing or unreadable value from a real 0, so the refresh can
// skip a row instead of computing with a made-up zero. Numeric text with a decimal comma is
// accepted.
std::optional<double> strict_number(const Json& v)
{
    if (v.is_number()) {
        const double d = v.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (v.is_string()) {
        QString t = from_utf8(v.get_ref<const std::string&>()).trimmed();
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

} // namespace

// Recomputes applied rows after their target measurement has changed, and returns the number of
// rows rewritten, not of measurements. An empty ids set selects every measurement that has a
// reference. The map points into measurements, so that vector must not be resized meanwhile.
int refresh_application_rows(JsonList& manual_rows, std::vector<Measurement>& measurements,
                             const std::set<int>& ids, const TargetAreaFn& area_of)
{
    // Target measurements by id, and their fresh areas, computed once per measurement.
    std::map<QString, Measurement*> targets;
    for (Measurement& m : measurements)
        if (!m.reference_object_id.isEmpty() && (ids.empty() || ids.count(m.id)))
            targets[QString::number(m.id)] = &m;
    if (targets.empty())
        return 0;
    std::map<QString, double> areas;
    for (auto& [key, m] : targets) {
        // If the callback is missing or gives no positive area, the measurement's stored value is
        // used, with negative values raised to 0.
        double area = area_of ? area_of(*m) : 0.0;
        if (!(area > 0.0))
            area = std::max(m->value, 0.0);
        areas[key] = area;
    }
    int changed = 0;
    for (Json& row : manual_rows) {
        if (!row.is_object())
            continue;
        const Json* tid = find_member(row, "reference_target_measurement_id");
        if (tid == nullptr || tid->is_null())
            continue;
        // Ids are compared as text, so one stored as the string "12" also finds measurement 12.
        const QString key = text_of(*tid).trimmed();
        const auto found = targets.find(key);
        if (key.isEmpty() || found == targets.end())
            continue;
        Measurement& m = *found->second;
        const double target_area = areas[key];
        std::optional<double> base = strict_number(member(row, "reference_base_area"));
        // A stored area that is zero, absent or null is replaced by the one on the measurement.
        // Text that is not a number leaves base empty, and the row is skipped below.
        if (base && *base == 0.0)
            base = m.reference_base_area;
        if (!find_member(row, "reference_base_area") || member(row, "reference_base_area").is_null())
            base = m.reference_base_area;
        const std::optional<double> base_qty = strict_number(member(row, "reference_base_quantity"));
        if (!base || !base_qty)
            continue;
        const double base_area_v = std::max(*base, kTiny);
        const double area_factor = target_area / base_area_v;
        const Json& copy = member(row, "reference_row");
        bool uses_h = false;
        // The flag in the stored row copy decides. Without it, a recorded height factor other than
        // 1 shows that height was applied.
        if (const Json* u = find_member(copy, "use_floor_height"))
            uses_h = u->is_boolean() ? u->get<bool>() : truthy(*u);
        else
            uses_h = strict_number(member(row, "reference_height_factor")).value_or(1.0) != 1.0;
        const double base_h = strict_number(member(row, "reference_base_floor_height")).value_or(0.0);
        const double target_h = strict_number(member(row, "reference_target_floor_height")).value_or(0.0);
        // The heights come from the row as stored, so a refresh follows the new area but keeps the
        // floor height applied earlier. uses_h must be tested as well, since generate_rows records
        // the target height on rows that do not use it too.
        const double h_factor = uses_h && base_h > 0.0 && target_h > 0.0 ? target_h / base_h : 1.0;
        const double row_factor = area_factor * h_factor;
        const QString unit = member_text(row, "unit");
        // Starts from the base quantity and not the current one, so repeated refreshes do not
        // compound: 10 at factor 2 gives 20 each time.
        const double quantity = scaled_quantity(*base_qty * row_factor, unit);
        const double mu = num(member(row, "material_unit"));
        const double lu = num(member(row, "labor_unit"));
        row["quantity"] = quantity;
        row["material"] = quantity * mu;
        row["labor"] = quantity * lu;
        row["total"] = quantity * (mu + lu);
        const QString gn =
            find_member(copy, "gross_net") ? member_text(copy, "gross_net") : member_text(row, "gross_net");
        row["gross_net"] = to_json(scale_quantities_in_text(gn, row_factor, false));
        QString note = QStringLiteral("Reference: %1; Base: %2 m2; Target: %3 m2; Factor: %4")
                           .arg(member_text(row, "reference_object_name"), fmt2(base_area_v),
                                fmt2(target_area), fixed(row_factor, 4));
        if (uses_h)
            note += QStringLiteral("; Height: %1 m -> %2 m; H factor: %3")
                        .arg(fixed(base_h, 3), fixed(target_h, 3), fixed(h_factor, 4));
        // Rebuilt from the comment in the row copy, so the previous note is replaced rather than
        // added to and the counts are not scaled again.
        row["comment"] = to_json(quantity_sets::join_comment(
            {note, scale_quantities_in_text(member_text(copy, "comment"), row_factor, true)}));
        row["reference_target_area"] = target_area;
        row["reference_height_factor"] = h_factor;
        // Several rows may share one measurement. They all write the same area, because the areas
        // were computed before this loop.
        m.value = target_area;
        m.reference_target_area = target_area;
        ++changed;
    }
    return changed;
}

} // namespace kelvoran::reference_objects
