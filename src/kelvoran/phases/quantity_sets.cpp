/*
 * Works on quantity sets: JSON maps with a name, a driver and a list of rows. make_set and
 * row_from_cells build them from loose input, and rows_by_category and display_rows turn them into
 * a sorted table with category headers. generated_rows makes priced cost rows from the enabled
 * rows and stamps them with the set's id; apply_set and apply_all_sets use that stamp to remove
 * earlier rows before appending new ones, so a set with an id can be applied again without
 * doubling. Templates are sets stored without an id in a file that save_template reads, changes
 * and writes back.
 */
#include "kelvoran/phases/quantity_sets.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/base/unreadable_file.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace kelvoran::quantity_sets {

namespace {

const char* const kOrigin = "Recurring quantity";
const char* const kTemplatesKey = "quantity_set_templates";

QString text_of(const Json& value)
{
    return json_to_qstring(value);
}

QString member_text(const Json& object, std::string_view key)
{
    return text_of(member(object, key));
}

bool has(const Json& object, std::string_view key)
{
    return find_member(object, key) != nullptr;
}

// The row's description: `name`, or the older `description` when the row has no `name`.
const Json& row_name(const Json& row)
{
    return has(row, "name") ? member(row, "name") : member(row, "description");
}

// The stored row quantity: the first of the known keys the row holds, even when empty.
const Json& row_quantity(const Json& row, bool with_plain_quantity)
{
    for (const char* key : {"quantity_per_unit", "qty_per_unit"})
        if (const Json* v = find_member(row, key))
            return *v;
    // generated_rows asks for this fallback and so also takes rows that hold just a quantity;
    // display_rows does not.
    if (with_plain_quantity)
        return member(row, "quantity");
    return member(row, "quantity_per_unit");
}

bool row_enabled(const Json& row)
{
    const Json* v = find_member(row, "enabled");
    return v == nullptr || is_truthy(*v);
}

struct Run
{
    bool digits = false;
    QString text;
};

// Splits where digits and other characters meet: "A12-3" gives "A", "12", "-", "3". Only 0 to 9
// count as digits, which compare_digit_runs relies on when it compares character by character.
std::vector<Run> runs_of(const QString& text)
{
    std::vector<Run> runs;
    for (const QChar c : text) {
        const bool d = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (runs.empty() || runs.back().digits != d)
            runs.push_back({d, {}});
        runs.back().text.append(c);
    }
    return runs;
}

// Digit runs compared by value, whatever their length.
int compare_digit_runs(const QString& a, const QString& b)
{
    auto strip = [](const QString& s) {
        // Stops before the last character, so "000" becomes "0" and not an empty text.
        qsizetype i = 0;
        while (i + 1 < s.size() && s[i] == QLatin1Char('0'))
            ++i;
        return s.mid(i);
    };
    const QString x = strip(a), y = strip(b);
    // Without leading zeros the longer run is the larger number, and runs of equal length compare
    // like text: "007" against "12" becomes "7" against "12", so it is smaller. Nothing is
    // converted to an integer, so long codes cannot overflow.
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

// Natural order of codes: "2.9" comes before "2.10" because 9 and 10 compare as numbers. An empty
// code sorts after every other one, a digit run sorts before a text run in the same place, and a
// code that runs out first goes before the longer one, as "1.2" before "1.2.1".
int compare_codes(const QString& a_raw, const QString& b_raw)
{
    const QString a = a_raw.trimmed(), b = b_raw.trimmed();
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? 1 : -1);
    const auto ra = runs_of(a), rb = runs_of(b);
    const std::size_t n = std::min(ra.size(), rb.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (ra[i].digits != rb[i].digits)
            return ra[i].digits ? -1 : 1;
        const int c = ra[i].digits ? compare_digit_runs(ra[i].text, rb[i].text)
                                   : ra[i].text.compare(rb[i].text, Qt::CaseInsensitive);
        if (c != 0)
            return c;
    }
    if (ra.size() != rb.size())
        return ra.size() < rb.size() ? -1 : 1;
    // "01" and "1" have equal runs; the plain comparison still gives them a fixed order, so two
    // filled codes compare as 0 only when they are identical after trimming.
    return a.compare(b);
}

} // namespace

// display_rows and row_from_cells address cells by position in this order, so a change here needs
// the same change in both.
const QStringList& row_columns()
{
    static const QStringList columns{"Enabled", "Code",     "Description", "Quantity",
                                     "Unit",    "Mat/unit", "Labor/unit",  "Comment"};
    return columns;
}

const QStringList& count_units()
{
    static const QStringList units{"ea", "pc", "tk", "pcs", "each", "count"};
    return units;
}

double num(const Json& value)
{
    if (value.is_null())
        return 0.0;
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) {
        const double v = value.get<double>();
        return std::isfinite(v) ? v : 0.0;
    }
    // A decimal comma is accepted: "2,5" reads as 2.5. Text that is no number, or not a finite
    // one, gives 0, so callers get a finite factor in each case.
    QString text = value.is_string() ? from_utf8(value.get_ref<const std::string&>()) : text_of(value);
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    const auto parsed = parse_number(text);
    return parsed && std::isfinite(*parsed) ? *parsed : 0.0;
}

// Unlike num, a value that is no finite number gives an empty text, so the cell stays blank
// instead of showing 0.
QString fmt(const Json& value)
{
    std::optional<double> v;
    if (value.is_number())
        v = value.get<double>();
    else if (value.is_boolean())
        v = value.get<bool>() ? 1.0 : 0.0;
    else if (value.is_string())
        v = parse_number(from_utf8(value.get_ref<const std::string&>()));
    if (!v || !std::isfinite(*v))
        return {};
    QString text = format_fixed_trimmed(*v, 4);
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

bool is_truthy(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    static const QStringList falsy{"", "-", "0", "n", "ei", "no", "false"};
    return !falsy.contains(text_of(value).trimmed().toLower());
}

QString join_comment(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty())
            kept.append(part.trimmed());
    return kept.join(QStringLiteral(" | "));
}

double scaled_quantity(double quantity, const QString& unit)
{
    // Written as a negated test so that NaN lands here too, along with 0 and negative amounts.
    if (!(quantity > 0.0))
        return 0.0;
    QString u = unit.trimmed().toLower();
    u.replace(QChar(0x00B2), QLatin1Char('2')).replace(QChar(0x00B3), QLatin1Char('3'));
    // Counted units are rounded up to whole pieces: 2.1 gives 3. The small allowance keeps a
    // rounding error such as 3.0000000001 at 3 instead of 4.
    if (count_units().contains(u))
        return std::ceil(quantity - 1e-9);
    return quantity;
}

QString general_number(double value)
{
    return format_general(value, 6);
}

QString row_category(const QString& code_raw)
{
    const QString code = code_raw.trimmed();
    if (code.isEmpty())
        return {};
    // The separators are tried in this order over the whole code, not by position: "12.3-4" is cut
    // at the dash and gives "12.3".
    for (const QChar sep : {QLatin1Char('-'), QLatin1Char('.'), QLatin1Char('/')}) {
        const qsizetype at = code.indexOf(sep);
        if (at >= 0)
            return code.left(at).trimmed();
    }
    // Digits without a separator group by their first three: "2110" falls under "211", while
    // "AB12" stays a category of its own.
    const bool all_digits = std::all_of(
        code.begin(), code.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    if (all_digits && code.size() > 3)
        return code.left(3);
    return code;
}

bool code_less(const QString& a, const QString& b)
{
    return compare_codes(a, b) < 0;
}

// The row pointers lead into rows, which must outlive the result and stay unchanged. Sorting is by
// category, then code, then name; ties keep their stored order.
std::vector<CategorizedRow> rows_by_category(const Json& rows, bool count_maps_only)
{
    std::vector<CategorizedRow> entries;
    if (rows.is_array()) {
        int index = 0;
        for (const Json& row : rows) {
            // The index counts either every element or only the maps: for a map, a number and a
            // map, the second map gets index 1 with count_maps_only and 2 without.
            if (!row.is_object()) {
                if (!count_maps_only)
                    ++index;
                continue;
            }
            const QString code = member_text(row, "code").trimmed();
            entries.push_back({index++, &row, code, row_category(code), text_of(row_name(row))});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const CategorizedRow& a, const CategorizedRow& b) {
        if (const int c = compare_codes(a.category, b.category); c != 0)
            return c < 0;
        if (a.category != b.category)
            return a.category < b.category;
        if (const int c = compare_codes(a.code, b.code); c != 0)
            return c < 0;
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return entries;
}

std::vector<DisplayRow> display_rows(const Json& set,
                                     const std::function<QString(const QString&)>& category_name)
{
    const std::vector<CategorizedRow> entries = rows_by_category(member(set, "rows"), true);
    std::vector<DisplayRow> out;
    out.reserve(entries.size());
    const auto width = row_columns().size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CategorizedRow& e = entries[i];
        // Equal categories stand side by side after sorting, so a change from the row before is
        // enough to start a header. Rows without a category come last and get none.
        if (!e.category.isEmpty() && (i == 0 || entries[i - 1].category != e.category)) {
            DisplayRow header;
            header.header = true;
            header.category = e.category;
            header.cells = QStringList(width, QString());
            header.cells[1] = e.category;
            header.cells[2] = category_name ? category_name(e.category) : QString();
            out.push_back(std::move(header));
        }
        const Json& row = *e.row;
        DisplayRow data;
        data.category = e.category;
        data.index = e.index;
        // A missing quantity or price shows 0, while one that is present but unreadable shows an
        // empty cell.
        data.cells = {row_enabled(row) ? QStringLiteral("yes") : QStringLiteral("no"),
                      e.code,
                      e.name,
                      fmt(has(row, "quantity_per_unit") || has(row, "qty_per_unit") ? row_quantity(row, false)
                                                                                    : Json(0)),
                      member_text(row, "unit"),
                      fmt(has(row, "material_unit") ? member(row, "material_unit") : Json(0)),
                      fmt(has(row, "labor_unit") ? member(row, "labor_unit") : Json(0)),
                      member_text(row, "comment")};
        out.push_back(std::move(data));
    }
    return out;
}

std::optional<Json> row_from_cells(const QStringList& raw)
{
    QStringList cells = raw;
    while (cells.size() < row_columns().size())
        cells.append(QString());
    for (QString& c : cells)
        c = c.trimmed();
    // The enabled flag, prices and comment do not make a row by themselves: at least one of code,
    // description, quantity and unit must be filled.
    if (cells[1].isEmpty() && cells[2].isEmpty() && cells[3].isEmpty() && cells[4].isEmpty())
        return std::nullopt;
    Json row = Json::object();
    row["enabled"] = cells[0].isEmpty() ? true : is_truthy(to_json(cells[0]));
    row["code"] = to_json(cells[1]);
    row["name"] = to_json(cells[2]);
    row["quantity_per_unit"] = num(to_json(cells[3]));
    row["unit"] = to_json(cells[4]);
    row["material_unit"] = num(to_json(cells[5]));
    row["labor_unit"] = num(to_json(cells[6]));
    row["comment"] = to_json(cells[7]);
    return row;
}

QString new_set_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Builds a complete set under the given id, whatever id the payload carries. A missing or blank
// name, driver name, driver unit or mode takes its default, and a payload that is no map gives a
// set of defaults with no rows.
Json make_set(const Json& payload_in, const QString& id)
{
    const Json payload = payload_in.is_object() ? payload_in : Json::object();
    auto trimmed_or = [&](std::string_view key, const char* fallback) {
        const QString t = member_text(payload, key).trimmed();
        return t.isEmpty() ? QString::fromUtf8(fallback) : t;
    };
    Json set = Json::object();
    set["id"] = to_json(id);
    set["name"] = to_json(trimmed_or("name", "New quantity set"));
    set["driver_name"] = to_json(trimmed_or("driver_name", "Quantity"));
    set["driver_value"] = num(member(payload, "driver_value"));
    set["driver_unit"] = to_json(trimmed_or("driver_unit", "tk"));
    set["group"] = to_json(member_text(payload, "group").trimmed());
    set["quantity_mode"] = to_json(trimmed_or("quantity_mode", "shared_quantity"));
    Json rows = Json::array();
    if (const Json& src = member(payload, "rows"); src.is_array())
        for (const Json& row : src)
            if (row.is_object())
                rows.push_back(row);
    set["rows"] = std::move(rows);
    return set;
}

bool is_generated_row_of(const Json& row, const QString& set_id)
{
    // A row typed by hand has no set id: an empty id must never match it.
    return !set_id.isEmpty() && row.is_object() && member_text(row, "recurring_set_id") == set_id;
}

// Disabled rows and rows without a positive quantity are left out. The driver value goes into the
// note and the recurring fields; the amount comes from the row alone. A row of 2.3 pcs at 10
// material and 5 labour gives quantity 3, material 30, labour 15 and total 45, with 2.3 kept as
// the base quantity.
JsonList generated_rows(const Json& set)
{
    JsonList out;
    const QString set_id = member_text(set, "id");
    const double driver_value = num(member(set, "driver_value"));
    const QString set_name = member_text(set, "name");
    const QString driver_name =
        has(set, "driver_name") ? member_text(set, "driver_name") : QStringLiteral("Quantity");
    const QString driver_unit = member_text(set, "driver_unit");
    const Json& rows = member(set, "rows");
    if (!rows.is_array())
        return out;
    for (const Json& row : rows) {
        if (!row.is_object() || !row_enabled(row))
            continue;
        const double base = num(row_quantity(row, true));
        const QString unit_raw = member_text(row, "unit");
        const double quantity = scaled_quantity(base, unit_raw);
        if (!(quantity > 0.0))
            continue;
        const double mu = num(member(row, "material_unit"));
        const double lu = num(member(row, "labor_unit"));
        const double material = quantity * mu, labor = quantity * lu, total = quantity * (mu + lu);
        // num gives finite factors, but the product of two huge ones can still overflow to
        // infinity; such a row is skipped.
        if (!std::isfinite(material) || !std::isfinite(labor) || !std::isfinite(total))
            continue;
        const QString note = QStringLiteral("Quantity set: %1; %2: %3 %4; Row quantity: %5 %6")
                                 .arg(set_name, driver_name, general_number(driver_value), driver_unit,
                                      general_number(base), unit_raw);
        Json g = Json::object();
        g["code"] = to_json(member_text(row, "code").trimmed());
        g["name"] = to_json(text_of(row_name(row)).trimmed());
        g["quantity"] = quantity;
        g["unit"] = to_json(unit_raw.trimmed());
        g["material_unit"] = mu;
        g["labor_unit"] = lu;
        g["material"] = material;
        g["labor"] = labor;
        g["total"] = total;
        g["gross_net"] = "";
        g["comment"] = to_json(join_comment({note, member_text(row, "comment")}));
        g["price_origin"] = kOrigin;
        g["recurring_set_id"] = to_json(set_id);
        g["recurring_set_name"] = to_json(set_name);
        g["recurring_driver_name"] = to_json(member_text(set, "driver_name"));
        g["recurring_driver_value"] = driver_value;
        g["recurring_driver_unit"] = to_json(driver_unit);
        g["recurring_base_quantity"] = base;
        g["recurring_source_row"] = row;
        out.push_back(std::move(g));
    }
    return out;
}

int remove_generated_rows(JsonList& manual_rows, const QString& set_id)
{
    const auto before = manual_rows.size();
    std::erase_if(manual_rows, [&](const Json& row) { return is_generated_row_of(row, set_id); });
    return static_cast<int>(before - manual_rows.size());
}

// The set's earlier rows are removed and the new ones appended, so they move to the end of the
// list; the result counts just the new ones.
int apply_set(JsonList& manual_rows, const Json& set)
{
    remove_generated_rows(manual_rows, member_text(set, "id"));
    JsonList fresh = generated_rows(set);
    const int n = static_cast<int>(fresh.size());
    std::move(fresh.begin(), fresh.end(), std::back_inserter(manual_rows));
    return n;
}

int apply_all_sets(JsonList& manual_rows, const JsonList& sets)
{
    // One pass drops every generated row, also those of sets deleted since (an undo can bring them
    // back without their set); rows of other origins keep their place.
    std::erase_if(manual_rows, [](const Json& row) {
        // A missing or null id marks a row typed by hand, as does an empty text; an id of another
        // type, such as a number, counts as generated.
        const Json* id = row.is_object() ? find_member(row, "recurring_set_id") : nullptr;
        if (id == nullptr || id->is_null())
            return false;
        return !id->is_string() || !id->get_ref<const std::string&>().empty() || !text_of(*id).isEmpty();
    });
    std::size_t more = 0;
    for (const Json& set : sets)
        if (const Json& rows = member(set, "rows"); rows.is_array())
            more += rows.size();
    manual_rows.reserve(manual_rows.size() + more);
    // Holds the count of the latest map in sets, so the result is no total: sets giving 4 and 2
    // rows return 2.
    int last = 0;
    for (const Json& set : sets) {
        if (!set.is_object())
            continue;
        JsonList fresh = generated_rows(set);
        last = static_cast<int>(fresh.size());
        std::move(fresh.begin(), fresh.end(), std::back_inserter(manual_rows));
    }
    return last;
}

QString set_label(const Json& set)
{
    const QString name = has(set, "name") ? member_text(set, "name") : QStringLiteral("Quantity set");
    const QString driver =
        has(set, "driver_name") ? member_text(set, "driver_name") : QStringLiteral("Quantity");
    const Json& rows = member(set, "rows");
    const auto n = rows.is_array() ? rows.size() : 0;
    return QStringLiteral("%1\n%2: %3 %4 - %5 rows")
        .arg(name, driver, general_number(num(member(set, "driver_value"))), member_text(set, "driver_unit"))
        .arg(n);
}

TemplateFile read_templates(const QString& path)
{
    ListFile file = read_list_file(path, kTemplatesKey);
    return {std::move(file.entries), file.unreadable};
}

QString template_label(const Json& templ)
{
    for (const char* key : {"template_name", "name"}) {
        const QString t = member_text(templ, key);
        if (!t.isEmpty())
            return t;
    }
    return QStringLiteral("Template");
}

void save_template(const QString& path, const Json& set, const QString& name_raw)
{
    const QString name = name_raw.trimmed();
    TemplateFile file = read_templates(path);
    // What the user could not read is kept, never written over.
    if (file.unreadable)
        keep_unreadable_file(path);
    // Names are compared trimmed and without regard to case, so saving "Roof" replaces "roof "
    // instead of adding a second one.
    std::erase_if(file.templates, [&](const Json& t) {
        QString label = member_text(t, "template_name");
        if (label.isEmpty())
            label = member_text(t, "name");
        return label.trimmed().compare(name, Qt::CaseInsensitive) == 0;
    });
    Json templ = set.is_object() ? set : Json::object();
    // Generated rows are tied to a set by its id, so an id left in the template would link it to
    // the set it was saved from.
    templ.erase("id");
    templ["template_name"] = to_json(name);
    templ["name"] = to_json(name);
    file.templates.push_back(std::move(templ));
    Json doc = Json::object();
    doc[kTemplatesKey] = Json(file.templates);
    write_json_file(path, doc, WriteMode::Atomic);
}

} // namespace kelvoran::quantity_sets
