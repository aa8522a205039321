/*
 * Supplies the default settings of a quote, reads stored values tolerantly, and works out row,
 * heading and quote totals. _state repairs the outer shape of a stored quote in place; the other
 * functions leave their arguments alone and replace missing or unreadable values while reading.
 * Prices run from marked_up_units through _row_total to _display_totals and _quote_total, whose
 * sum a caller can pass to _vat_summary. Heading totals are derived from the items each time and
 * never read from the rows. The only shared data are constants and the default settings, built on
 * first use.
 */
#include "kelvoran/quotes/quote_state.h"

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_format.h"

#include <QColor>
#include <QDate>

#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace kelvoran::quotes {

const QStringList QUOTE_COLUMNS = {
    QStringLiteral("Use"),         QStringLiteral("Group"),      QStringLiteral("Code"),
    QStringLiteral("Description"), QStringLiteral("Qty"),        QStringLiteral("Unit"),
    QStringLiteral("Mat unit"),    QStringLiteral("Mat %"),      QStringLiteral("Labor unit"),
    QStringLiteral("Labor %"),     QStringLiteral("Quote unit"), QStringLiteral("Total"),
};

// Key, label and width of each offer column. The default settings take their column list, labels
// and widths from here, so an added column enters all three.
const std::array<OfferColumn, 6> OFFER_COLUMNS = {{
    {"code", "Code", 72},
    {"description", "Description", 245},
    {"qty", "Qty", 55},
    {"unit", "Unit", 45},
    {"unit_price", "Unit price", 75},
    {"total", "Total", 75},
}};

// Holds every default setting but client, offer_no and date, which belong to one quote. A new
// setting needs an entry here as well to travel with a template.
const std::set<std::string> QUOTE_TEMPLATE_SETTING_KEYS = {
    "title",
    "notes",
    "header_note",
    "footer_note",
    "pdf_layout",
    "font_family",
    "table_font_size",
    "title_font_size",
    "header_bg",
    "header_text",
    "heading_bg",
    "heading_bg_levels",
    "heading_text",
    "body_bg",
    "body_text",
    "total_bg",
    "offer_columns",
    "column_labels",
    "column_widths",
    "vat_percent",
    "subtotal_label",
    "vat_label",
    "total_with_vat_label",
    "show_page_numbers",
    "page_numbers_from",
    "page_number_label",
    "quote_blocks",
};

namespace {

constexpr double kTiny = 1e-7;

// Only the logo stores a width; _place_block uses a block's default size where width or height is
// missing.
Json default_blocks()
{
    Json blocks = Json::array();
    const auto block = [](const char* type, const char* align) {
        Json b = Json::object();
        b["type"] = type;
        b["align"] = align;
        return b;
    };
    blocks.push_back(block("title", "left"));
    blocks.push_back(block("meta", "left"));
    Json logo = block("logo", "right");
    logo["width"] = 170;
    blocks.push_back(std::move(logo));
    for (const char* type : {"header_note", "table", "notes", "footer_note"})
        blocks.push_back(block(type, "left"));
    return blocks;
}

// Handed out by const reference so that setting() can look up one key without building the whole
// object. Anyone who wants to change it must copy it first, as _default_settings does.
const Json& default_settings_cached()
{
    // Built once; only the date is renewed by _default_settings.
    static const Json base = [] {
        Json s = Json::object();
        s["title"] = "Price offer";
        s["client"] = "";
        s["offer_no"] = "";
        // Left empty because this object lives as long as the program; a date stored here would be
        // out of date after midnight.
        s["date"] = "";
        s["header_note"] = "";
        s["footer_note"] = "";
        s["notes"] = "";
        s["pdf_layout"] = "text";
        s["font_family"] = "Arial";
        s["table_font_size"] = 13;
        s["title_font_size"] = 24;
        s["header_bg"] = "#2b2f38";
        s["header_text"] = "#ffffff";
        s["heading_bg"] = "#d8dde3";
        // Keyed by the level as text, "1" to "4", which is how _heading_bg looks them up.
        Json levels = Json::object();
        for (int level = 1; level <= 4; ++level)
            levels[std::to_string(level)] = to_utf8(default_heading_bg(level));
        s["heading_bg_levels"] = std::move(levels);
        s["heading_text"] = "#111827";
        s["body_bg"] = "#ffffff";
        s["body_text"] = "#111827";
        s["total_bg"] = "#e5e7eb";
        Json columns = Json::array();
        Json labels = Json::object();
        Json widths = Json::object();
        for (const OfferColumn& c : OFFER_COLUMNS) {
            columns.push_back(c.key);
            labels[c.key] = c.label;
            widths[c.key] = c.width;
        }
        s["offer_columns"] = std::move(columns);
        s["column_labels"] = std::move(labels);
        s["column_widths"] = std::move(widths);
        s["vat_percent"] = 24.0;
        s["subtotal_label"] = "Total excl. VAT";
        s["vat_label"] = "VAT {percent}%";
        s["total_with_vat_label"] = "Total incl. VAT";
        s["show_page_numbers"] = false;
        s["page_numbers_from"] = 1;
        s["page_number_label"] = "Page {page}";
        s["quote_blocks"] = default_blocks();
        return s;
    }();
    return base;
}

// An empty label falls back too, unlike in text_setting, which returns a stored empty text as it
// is.
QString label_or(const Json& settings, std::string_view key, const char* fallback)
{
    const QString text = settings.is_object() ? text_of(member(settings, key)) : QString();
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

} // namespace

// Level 1 and any level outside 2 to 4 share the default case.
QString default_heading_bg(int level)
{
    switch (level) {
    case 2:
        return QStringLiteral("#e5e7eb");
    case 3:
        return QStringLiteral("#f3f4f6");
    case 4:
        return QStringLiteral("#f7f7f8");
    default:
        return QStringLiteral("#d8dde3");
    }
}

Json _default_settings()
{
    Json s = default_settings_cached();
    s["date"] = to_utf8(format_date(QDate::currentDate()));
    return s;
}

Json _default_state()
{
    Json state = Json::object();
    state["settings"] = _default_settings();
    state["logo"] = nullptr;
    state["rows"] = Json::array();
    state["saved_quotes"] = Json::array();
    return state;
}

// Returns the same object it was given. A value that is no object is replaced whole; otherwise
// each bad member is replaced on its own, so damaged rows do not cost the user the saved quotes.
// Indexing with [] adds a missing member as null, which then fails the type test and is filled in.
Json& _state(Json& quote_state)
{
    if (!quote_state.is_object()) {
        quote_state = _default_state();
        return quote_state;
    }
    // An empty object is enough, since setting() supplies the defaults when a key is read.
    if (!quote_state["settings"].is_object())
        quote_state["settings"] = Json::object();
    if (!quote_state["rows"].is_array())
        quote_state["rows"] = Json::array();
    if (!quote_state["saved_quotes"].is_array())
        quote_state["saved_quotes"] = Json::array();
    // A logo counts only as an object with a non-empty "data" string; anything else becomes null,
    // the value for no logo.
    Json& logo = quote_state["logo"];
    if (!logo.is_null()) {
        const Json* data = logo.is_object() ? find_member(logo, "data") : nullptr;
        if (data == nullptr || !data->is_string() || data->get_ref<const std::string&>().empty())
            logo = nullptr;
    }
    return quote_state;
}

// A stored value wins even when it is null or of the wrong type, so callers still have to convert
// it. A missing key gives the default, with today's date for "date", and a key without a default
// gives null.
Json setting(const Json& settings, std::string_view key)
{
    if (const Json* value = settings.is_object() ? find_member(settings, key) : nullptr)
        return *value;
    if (const Json* value = find_member(default_settings_cached(), key)) {
        if (key == "date")
            return to_utf8(format_date(QDate::currentDate()));
        return *value;
    }
    return nullptr;
}

// Booleans, null, arrays and objects read as empty text.
QString text_of(const Json& value)
{
    if (value.is_string())
        return from_utf8(value.get_ref<const std::string&>());
    if (value.is_number())
        return json_to_qstring(value);
    return {};
}

QString text_setting(const Json& settings, std::string_view key)
{
    return text_of(setting(settings, key));
}

double _as_float(const QString& text, double fallback)
{
    const std::optional<double> value = read_grouped_decimal_number(text);
    return value && std::isfinite(*value) ? *value : fallback;
}

// Numbers and number texts are accepted; a boolean gives the fallback, not 0 or 1.
double _as_float(const Json& value, double fallback)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? number : fallback;
    }
    if (value.is_string())
        return _as_float(from_utf8(value.get_ref<const std::string&>()), fallback);
    return fallback;
}

QString _money(double value)
{
    return std::isfinite(value) ? format_money(value) : QString();
}

// NAN as the fallback marks an unreadable value, so that one prints as blank while a real 0 is
// still formatted as an amount.
QString _money(const Json& value)
{
    const double number = _as_float(value, NAN);
    return std::isnan(number) ? QString() : _money(number);
}

QString _qty(double value)
{
    if (!std::isfinite(value))
        return {};
    return format_fixed_trimmed(value, 2);
}

QString _qty(const Json& value)
{
    const double number = _as_float(value, NAN);
    return std::isnan(number) ? QString() : _qty(number);
}

// Picks from 2 to 6 decimals so that the printed quantity times the printed unit price gives the
// printed total. Quantity 0.333 at 100 totals 33.30: two decimals would give 33.00, three give
// 33.30, so "0.333" is shown.
QString _row_qty(const Json& row)
{
    const double quantity = _as_float(member(row, "qty"), NAN);
    if (!std::isfinite(quantity))
        return {};
    const double price = round_money(_quote_unit(row));
    const double total = round_money(_row_total(row));
    // Without a usable price there is no product to compare, so the plain two-decimal form is
    // used. Headings end here too, as their unit price is 0.
    if (price == 0.0 || !std::isfinite(price) || !std::isfinite(total))
        return _qty(quantity);
    // Material and labour are rounded each on its own, so a total can lie between two products of
    // the summed price: then the decimals that come closest (80.2624 x 52.50 = 4213.78 against the
    // row's 4213.77, where 80.26 would give 4213.65).
    int best = 2;
    double best_gap = std::numeric_limits<double>::infinity();
    for (int decimals = 2; decimals <= 6; ++decimals) {
        const double gap = std::fabs(round_money(round_half_away(quantity, decimals) * price) - total);
        // The small margin lets the fewer decimals win when two choices are equally close.
        if (gap < best_gap - 1e-9) {
            best = decimals;
            best_gap = gap;
        }
        if (gap < 1e-9)
            break;
    }
    return format_fixed_trimmed(quantity, best);
}

// Matching is done on a form without letter case, spaces or "^", so "M 2" and "m^2" both become
// "m²". A unit that is not recognised comes back trimmed but otherwise as written.
QString _pretty_unit(const QString& unit)
{
    const QString trimmed = unit.trimmed();
    QString form = trimmed.toLower();
    form.remove(QLatin1Char(' '));
    form.remove(QChar(0x00a0));
    form.replace(QLatin1String("m^2"), QLatin1String("m2"));
    form.replace(QLatin1String("m^3"), QLatin1String("m3"));
    // "Â²" and "Ã‚Â²": the UTF-8 bytes of "²" read once or twice as Windows-1252 text.
    static const QString once2 = QString::fromUtf8("m\u00e2\u00b2");
    // These patterns use the small letters "â" and "ã" because form was lower-cased above; with
    // capitals they would never match.
    static const QString twice2 = QString::fromUtf8("m\u00e3\u201a\u00e2\u00b2");
    static const QString once3 = QString::fromUtf8("m\u00e2\u00b3");
    static const QString twice3 = QString::fromUtf8("m\u00e3\u201a\u00e2\u00b3");
    if (form == QLatin1String("m2") || form == once2 || form == twice2 || form == QString::fromUtf8("m²"))
        return QString::fromUtf8("m²");
    if (form == QLatin1String("m3") || form == once3 || form == twice3 || form == QString::fromUtf8("m³"))
        return QString::fromUtf8("m³");
    return trimmed;
}

// Accepts whatever QColor can read, so "red" becomes "#ff0000". The result has no alpha part, and
// the fallback is returned unchanged.
QString _normalize_color(const Json& value, const QString& fallback)
{
    const QString text =
        value.is_string() ? from_utf8(value.get_ref<const std::string&>()).trimmed() : QString();
    const QColor color = QColor::fromString(text);
    if (text.isEmpty() || !color.isValid())
        return fallback;
    return color.name(QColor::HexRgb).toLower();
}

// A missing key gives the caller's fallback, not the colour in the default settings.
QString _settings_color(const Json& settings, std::string_view key, const QString& fallback)
{
    const Json* value = settings.is_object() ? find_member(settings, key) : nullptr;
    return value ? _normalize_color(*value, fallback) : fallback;
}

bool is_heading(const Json& row)
{
    return row.is_object() && json_string(row, "row_type") == QLatin1String("heading");
}

// A row without a tick, or with a null one, is included.
bool is_included(const Json& row)
{
    if (!row.is_object())
        return false;
    const Json* include = find_member(row, "include");
    if (include == nullptr || include->is_null())
        return true;
    return truthy(*include);
}

bool is_included_item(const Json& row)
{
    return is_included(row) && !is_heading(row);
}

// The level is the number of digits in the code, kept within 1 to 4: "12" is level 2, "1.2.3" is
// level 3 and "12345" is level 4. A code without digits is level 1.
int _heading_level(const Json& row)
{
    const QString code = json_string(row, "code");
    int digits = 0;
    for (const QChar c : code) {
        if (c.isDigit())
            ++digits;
    }
    return std::clamp(digits, 1, 4);
}

// The colour of the level comes first, then the common heading_bg, then the built-in one. A level
// entry that is no valid colour goes straight to the built-in colour and does not try heading_bg.
QString _heading_bg(const Json& settings, const Json& row)
{
    const int level = _heading_level(row);
    const QString fallback = default_heading_bg(level);
    const Json* levels = settings.is_object() ? find_member(settings, "heading_bg_levels") : nullptr;
    if (levels != nullptr && levels->is_object()) {
        if (const Json* entry = find_member(*levels, std::to_string(level)))
            return _normalize_color(*entry, fallback);
    }
    if (const Json* common = settings.is_object() ? find_member(settings, "heading_bg") : nullptr)
        return _normalize_color(*common, fallback);
    return fallback;
}

namespace {

// A row's material and labour unit prices with their markups.
std::pair<double, double> marked_up_units(const Json& row)
{
    const double base = _as_float(member(row, "base_unit"));
    // A row that has only base_unit is priced wholly as material, since labour does not fall back
    // to it.
    const double material = _as_float(member(row, "material_unit"), base);
    const double labor = _as_float(member(row, "labor_unit"));
    const double common = _as_float(member(row, "markup_pct"));
    // Each part's own markup wins when it is readable, even at 0. Material 100 with 10 % and
    // labour 50 with 20 % give 110 and 60.
    const double material_pct = _as_float(member(row, "material_markup_pct"), common);
    const double labor_pct = _as_float(member(row, "labor_markup_pct"), common);
    return {material * (1.0 + material_pct / 100.0), labor * (1.0 + labor_pct / 100.0)};
}

} // namespace

// Not rounded here; callers that print or compare the price round it themselves.
double _quote_unit(const Json& row)
{
    if (!row.is_object() || is_heading(row))
        return 0.0;
    const auto [material, labor] = marked_up_units(row);
    return material + labor;
}

// Ignores the tick, so an excluded item still has a total of its own; leaving it out is up to the
// functions that add up.
double _row_total(const Json& row)
{
    if (!row.is_object() || is_heading(row))
        return 0.0;
    // Material and labour each to the cent, as the budget rounds a row, so the quote's sums are
    // the budget's.
    const double qty = _as_float(member(row, "qty"));
    const auto [material, labor] = marked_up_units(row);
    // With quantity 1 and both parts at 10.004 this gives 10.00 + 10.00 = 20.00, where rounding
    // the sum once would give 20.01.
    const double total = round_money(qty * material) + round_money(qty * labor);
    return std::isfinite(total) ? total : 0.0;
}

// The result has one list per row, filled at heading positions and empty elsewhere. An item "123"
// is listed under "1" and under "12", and headings that share a code each get it.
std::vector<std::vector<std::size_t>> _heading_item_rows(const Json& rows)
{
    if (!rows.is_array())
        return {};
    const std::size_t n = rows.size();
    std::vector<std::vector<std::size_t>> members(n);
    // Heading codes with the rows they stand on: each included item belongs to every heading whose
    // code is a proper prefix of its own, found by the item code's prefixes.
    std::unordered_map<QString, std::vector<std::size_t>> headings;
    // The longest heading code limits how many prefixes of an item code are worth looking up.
    std::size_t longest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Json& row = rows[i];
        if (!is_heading(row))
            continue;
        const QString code = json_string(row, "code").trimmed();
        // A heading without a code has no prefix to match and collects nothing.
        if (!code.isEmpty()) {
            headings[code].push_back(i);
            longest = std::max(longest, static_cast<std::size_t>(code.size()));
        }
    }
    if (headings.empty())
        return members;
    for (std::size_t i = 0; i < n; ++i) {
        const Json& row = rows[i];
        if (!is_included_item(row))
            continue;
        const QString code = json_string(row, "code").trimmed();
        // Stopping one short of the code's length leaves proper prefixes only. An empty code gives
        // -1, so the loop does not run.
        const qsizetype top = std::min<qsizetype>(code.size() - 1, static_cast<qsizetype>(longest));
        for (qsizetype length = 1; length <= top; ++length) {
            const auto it = headings.find(code.left(length));
            if (it == headings.end())
                continue;
            for (const std::size_t heading : it->second)
                members[heading].push_back(i);
        }
    }
    return members;
}

// Items are filled in first, then summed into their headings. Headings add item totals and never
// other headings, so nested groups do not count an amount twice. An unticked item keeps its own
// figure here but enters no heading.
std::vector<double> _display_totals(const Json& rows)
{
    if (!rows.is_array())
        return {};
    const std::size_t n = rows.size();
    std::vector<double> totals(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_heading(rows[i]))
            totals[i] = _row_total(rows[i]);
    }
    const std::vector<std::vector<std::size_t>> members = _heading_item_rows(rows);
    for (std::size_t heading = 0; heading < members.size(); ++heading) {
        for (const std::size_t item : members[heading])
            totals[heading] += totals[item];
    }
    return totals;
}

// Works out the whole list to return one figure, so a caller that needs many rows should take
// _display_totals once. An item's index gives that item's own total, and an index out of range
// gives 0.
double _heading_total(const Json& rows, int index)
{
    if (!rows.is_array() || index < 0 || static_cast<std::size_t>(index) >= rows.size())
        return 0.0;
    return _display_totals(rows)[static_cast<std::size_t>(index)];
}

double _display_total(const Json& rows, int index)
{
    return _heading_total(rows, index);
}

// Adds items directly, so those without a heading above them count and heading sums are not added
// on top.
double _quote_total(const Json& rows)
{
    double total = 0.0;
    if (!rows.is_array())
        return total;
    for (const Json& row : rows) {
        if (is_included_item(row))
            total += _row_total(row);
    }
    return total;
}

VatSummary _vat_summary(const Json& settings, double subtotal)
{
    // A negative rate becomes 0 and an unreadable one 24. A subtotal of 1000 at 24 gives VAT 240
    // and 1240 in all; neither figure is rounded here.
    const double rate = std::max(0.0, _as_float(setting(settings, "vat_percent"), 24.0));
    VatSummary out;
    out.vat = subtotal * rate / 100.0;
    out.total_with_vat = subtotal + out.vat;
    out.subtotal_label = label_or(settings, "subtotal_label", "Total excl. VAT");
    out.total_label = label_or(settings, "total_with_vat_label", "Total incl. VAT");
    out.vat_label = label_or(settings, "vat_label", "VAT {percent}%");
    // Filled in from the rate actually used, so the label agrees with the amount.
    out.vat_label.replace(QLatin1String("{percent}"), _qty(rate));
    return out;
}

QString _group_from_code(const QString& code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("General");
    // The separators are tried in this order, not by position: "1-2.3" is cut at the dot and gives
    // "1-2". A code that starts with the separator found, such as ".5", is returned whole.
    for (const QChar separator : {QLatin1Char('.'), QLatin1Char('-'), QLatin1Char(' ')}) {
        const qsizetype at = trimmed.indexOf(separator);
        if (at < 0)
            continue;
        const QString part = trimmed.left(at);
        return part.isEmpty() ? trimmed : part;
    }
    return trimmed;
}

// Ignores letter case and outer spaces, so small retyping in the budget does not lose a row's
// markups in _preserve_row_settings.
std::array<QString, 3> _quote_row_key(const Json& row)
{
    return {json_string(row, "code").trimmed().toLower(), json_string(row, "description").trimmed().toLower(),
            json_string(row, "unit").trimmed().toLower()};
}

} // namespace kelvoran::quotes
