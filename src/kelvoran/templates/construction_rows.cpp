/*
 * Converts sublayer payloads to table cell texts and back, derives the short texts shown for a
 * row, and resolves classification codes for rows and project items. sublayer_fill_cells and
 * sublayer_payload_from_cells form the round trip, and collect_sublayer_rows applies the second to
 * a whole table before normalising the result. The code functions share construction_code_chain,
 * which lists the levels of a code, and lookup_node, which finds its node. No state is kept
 * between calls; the code system is passed in and only read.
 */
#include "kelvoran/templates/construction_rows.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/code_sort.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

// A stored value as cell text: empty for nothing, false, zero and empty text.
QString cell_text(const Json& payload, const char* key)
{
    return _text(member(payload, key));
}

Json parameters_of(const Json& payload)
{
    const Json& params = member(payload, "parameters");
    return params.is_object() ? params : Json::object();
}

// Fifteen significant digits hide binary noise: 0.1 + 0.2 shows as 0.3.
QString plain_number_text(double value)
{
    return QString::number(value, 'g', 15);
}

} // namespace

QString first_record_text(const Json& payload, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString text = _text(member(payload, key));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// Reads each cell from the first place that has text, so payloads that keep the formula or group
// name only under "parameters" still fill the row. Empty method and footprint cells get "area" and
// "all", the same defaults sublayer_payload_from_cells uses.
SublayerCells sublayer_fill_cells(const Json& payload)
{
    const Json params = parameters_of(payload);
    SublayerCells cells;
    cells.code = first_record_text(payload, {"evs_class", "evs_code", "category"});
    cells.name = cell_text(payload, "name");
    cells.unit = cell_text(payload, "unit");
    cells.calc = cell_text(payload, "calculation_method");
    if (cells.calc.isEmpty())
        cells.calc = QStringLiteral("area");
    cells.formula = first_record_text(payload, {"custom_formula", "formula"});
    if (cells.formula.isEmpty())
        cells.formula = cell_text(params, "formula");
    cells.footprint = cell_text(payload, "footprint_mode");
    if (cells.footprint.isEmpty())
        cells.footprint = QStringLiteral("all");
    const Json& offset = member(params, "offset");
    if (offset.is_number()) {
        // A zero offset leaves the cell blank, matching the way back, where a blank cell removes
        // the key.
        if (offset.get<double>() != 0.0)
            cells.offset = plain_number_text(offset.get<double>());
    } else {
        cells.offset = _text(offset);
    }
    cells.group = cell_text(payload, "bundle_name");
    if (cells.group.isEmpty())
        cells.group = cell_text(params, "bundle_name");
    cells.package = truthy(member(payload, "include_in_package")) ? QStringLiteral("yes") : QString();
    return cells;
}

double _parse_float_text(const QString& text, double fallback)
{
    return read_decimal_number(text).value_or(fallback);
}

// Case and outer blanks are ignored, and text outside the list, empty text included, means no. The
// list must keep "yes", because sublayer_fill_cells writes that word.
bool package_text_is_yes(const QString& text)
{
    static const QStringList yes{"1", "x", "y", "jah", "yes", "true"};
    return yes.contains(text.trimmed().toLower());
}

// Starts from the stored payload and overwrites only what the cells and defaults decide, so other
// keys, such as a width in "parameters", survive an edit. Formula, offset and bundle name are
// mirrored into or kept in "parameters", and are removed when their cell is empty.
Json sublayer_payload_from_cells(const Json& base_payload, const SublayerCells& cells)
{
    Json base = base_payload.is_object() ? base_payload : Json::object();
    const QString calc = cells.calc.isEmpty() ? QStringLiteral("area") : cells.calc;
    const QString formula = cells.formula.trimmed();
    Json params = parameters_of(base);
    const QString bundle = cells.group.trimmed();
    // Text that does not read as a number counts as 0.0, which removes the offset below.
    const double offset = _parse_float_text(cells.offset, 0.0);

    base["evs_class"] = to_json(cells.code);
    base["evs_code"] = to_json(cells.code);
    base["name"] = to_json(cells.name);
    // A formula overrides the chosen method: "area" with a formula is stored as "custom".
    base["calculation_method"] = to_json(formula.isEmpty() ? calc : QStringLiteral("custom"));
    base["custom_formula"] = to_json(formula);
    base["unit"] = to_json(cells.unit);
    base["footprint_mode"] = to_json(cells.footprint.isEmpty() ? QStringLiteral("all") : cells.footprint);
    base["use_net_area"] = truthy(member(base, "use_net_area"));
    const QString facade = cell_text(base, "facade_area_mode");
    base["facade_area_mode"] = to_json(facade.isEmpty() ? QStringLiteral("item") : facade);
    base["include_in_package"] = package_text_is_yes(cells.package);

    if (!formula.isEmpty()) {
        params["formula"] = to_json(formula);
    } else {
        base.erase("custom_formula");
        params.erase("formula");
    }
    if (offset != 0.0)
        params["offset"] = offset;
    else
        params.erase("offset");
    if (!bundle.isEmpty()) {
        base["bundle_flag"] = true;
        base["bundle_name"] = to_json(bundle);
        params["bundle_name"] = to_json(bundle);
        // An existing parts list is kept, since it may name other rows joined earlier. Without one
        // the list starts with this row: name "Brick" and group "Wall A" give the single part
        // "Brick".
        if (!base.contains("bundle_parts"))
            base["bundle_parts"] = cells.name.isEmpty() ? Json::array() : Json::array({to_json(cells.name)});
        params["bundle_parts"] = base["bundle_parts"];
    } else {
        for (const char* key : {"bundle_flag", "bundle_name", "bundle_parts"})
            base.erase(key);
        params.erase("bundle_name");
        params.erase("bundle_parts");
    }
    base["parameters"] = std::move(params);
    return base;
}

std::vector<Json> collect_sublayer_rows(const std::vector<std::pair<Json, SublayerCells>>& rows)
{
    std::vector<Json> collected;
    collected.reserve(rows.size());
    for (const auto& [base, cells] : rows) {
        // A row needs a name or a code to count; one with only a unit or a formula is dropped.
        if (cells.name.trimmed().isEmpty() && cells.code.trimmed().isEmpty())
            continue;
        Json payload = sublayer_payload_from_cells(base, cells);
        // The method is read from the finished payload, not from the cell. A "count" row with a
        // formula has become "custom" by now, so its empty unit turns into "m2" rather than "tk".
        if (json_to_qstring(payload["unit"]).isEmpty()) {
            const bool count = json_to_qstring(payload["calculation_method"]) == QLatin1String("count");
            payload["unit"] = count ? "tk" : "m2";
        }
        collected.push_back(std::move(payload));
    }
    return normalize_sublayers(collected);
}

// ---- Derived texts --------------------------------------------------------------------------------

QString _fmt_param_value(const Json& value)
{
    if (!value.is_number())
        return value.is_null() ? QString() : json_to_qstring(value);
    const double number = value.get<double>();
    if (!std::isfinite(number))
        return json_to_qstring(value);
    const double whole = std::round(number);
    // Values within 0.0001 of a whole number print without decimals, so 2.00004 gives "2".
    if (std::abs(number - whole) < 0.0001)
        return QString::number(static_cast<long long>(whole));
    QString text = QString::number(number, 'f', 3);
    // The decimal point stops this loop before it reaches the whole part: 99.9996 prints as
    // "100.000", shrinks to "100." and ends as "100". Likewise 12.5 goes from "12.500" to "12.5".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// The payload's own name wins over the copy in "parameters"; a blank one counts as missing.
QString _sublayer_bundle_name(const Json& payload)
{
    QString name = json_to_qstring(member(payload, "bundle_name")).trimmed();
    if (name.isEmpty())
        name = json_to_qstring(member(parameters_of(payload), "bundle_name")).trimmed();
    return name;
}

// Builds texts such as "Joined: Wall A | Net / all". Net or gross appears only for the mode
// "item"; another mode shows its facade label, or the raw mode when it has no label.
QString _sublayer_basis_text(const Json& payload)
{
    QString mode = cell_text(payload, "facade_area_mode");
    if (mode.isEmpty())
        mode = QStringLiteral("item");
    QString base;
    if (mode != QLatin1String("item"))
        base = QStringLiteral("Facade ") + facade_basis_label(mode).value_or(mode);
    else
        base = truthy(member(payload, "use_net_area")) ? QStringLiteral("Net") : QStringLiteral("Gross");
    QString footprint = cell_text(payload, "footprint_mode");
    // Only a missing key means "all". A key stored empty stays empty and adds no footprint to the
    // text.
    if (!find_member(payload, "footprint_mode"))
        footprint = QStringLiteral("all");
    QString text = base;
    if (!footprint.isEmpty() && footprint.toLower() != QLatin1String("none"))
        text = base + QStringLiteral(" / ") + footprint;
    const QString bundle = _sublayer_bundle_name(payload);
    if (!bundle.isEmpty())
        text = QStringLiteral("Joined: ") + bundle + QStringLiteral(" | ") + text;
    return text;
}

namespace {

QStringList bundle_parts(const Json& payload)
{
    const Json* parts = find_member(payload, "bundle_parts");
    if (parts == nullptr || !parts->is_array())
        parts = find_member(parameters_of(payload), "bundle_parts");
    QStringList names;
    if (parts == nullptr || !parts->is_array())
        return names;
    for (const Json& part : *parts) {
        const QString name = json_to_qstring(part).trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

} // namespace

// Joins the parts in a fixed order, for example "w=0.5, layers=2, formula". The formula itself is
// not shown, only that there is one.
QString _sublayer_params_text(const Json& payload)
{
    const Json params = parameters_of(payload);
    QStringList parts;
    const std::pair<const char*, const char*> labelled[] = {{"width", "w"},       {"height", "h"},
                                                            {"thickness", "t"},   {"step", "step"},
                                                            {"layers", "layers"}, {"offset", "off"}};
    for (const auto& [key, label] : labelled) {
        const Json& value = member(params, key);
        if (value.is_null())
            continue;
        // Only a numeric zero is skipped; the text "0" is still shown.
        if (value.is_number() && value.get<double>() == 0.0)
            continue;
        const QString text = _fmt_param_value(value);
        if (text.isEmpty())
            continue;
        parts << QString::fromLatin1(label) + QLatin1Char('=') + text;
    }
    QString formula = first_record_text(payload, {"custom_formula", "formula"});
    if (formula.isEmpty())
        formula = cell_text(params, "formula");
    if (!formula.isEmpty())
        parts << QStringLiteral("formula");
    if (_norm_calc_method(json_to_qstring(member(payload, "calculation_method"))) ==
        QLatin1String("sublayer percent")) {
        const Json* percent = find_member(params, "percent");
        // A missing or null percentage reads as 100, while a stored 0 is shown as 0.
        const QString percent_text =
            percent && !percent->is_null() ? _fmt_param_value(*percent) : QStringLiteral("100");
        QString source = json_to_qstring(member(params, "source_sublayer_name")).trimmed();
        if (source.isEmpty()) {
            const Json* row = find_member(params, "source_sublayer_row");
            if (row && !row->is_null()) {
                // Stored row numbers start at 0 and shown ones at 1, so 2 becomes "row 3".
                if (row->is_number_integer())
                    source = QStringLiteral("row ") + QString::number(row->get<long long>() + 1);
                else
                    source = QStringLiteral("source");
            } else {
                source = QStringLiteral("source");
            }
        }
        parts << percent_text + QStringLiteral("% of ") + source;
    }
    if (!_sublayer_bundle_name(payload).isEmpty()) {
        const QStringList names = bundle_parts(payload);
        parts << (names.isEmpty() ? QStringLiteral("joined")
                                  : QStringLiteral("joined parts: ") + names.join(", "));
    }
    return parts.join(QStringLiteral(", "));
}

QString _sublayer_result_unit(const Json& payload)
{
    const QString unit = json_to_qstring(member(payload, "unit")).trimmed();
    // Null is tested apart from the text, so a null unit falls through to the method's default
    // whatever it converts to.
    if (!member(payload, "unit").is_null() && !unit.isEmpty())
        return unit;
    const QString method = _norm_calc_method(json_to_qstring(member(payload, "calculation_method")));
    return default_unit_by_calc(method).value_or(QStringLiteral("m2"));
}

QStringList construction_search_words(const QString& search)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return search.isEmpty() ? QStringList() : search.split(blanks, Qt::SkipEmptyParts);
}

// Every word must occur somewhere in the values, in any order and also inside a longer word. The
// words must already be lower case, since only the values are lowered here. No words match every
// row.
bool _matches_construction_search(const QStringList& values, const QStringList& words)
{
    if (words.isEmpty())
        return true;
    const QString joined = values.join(QLatin1Char(' ')).toLower();
    return std::all_of(words.begin(), words.end(),
                       [&joined](const QString& word) { return joined.contains(word); });
}

bool _matches_construction_search(const QStringList& values, const QString& search)
{
    return _matches_construction_search(values, construction_search_words(search));
}

// ---- Codes ----------------------------------------------------------------------------------------

QStringList construction_code_chain(const CodeSystemState& codes, const QString& code)
{
    if (code.isEmpty())
        return {};
    try {
        const QStringList chain = evs_chain_codes(codes, code);
        if (!chain.isEmpty())
            return chain;
    } catch (...) {
        // A failing rule counts as none.
    }
    // With no chain the code stands as its own single level, so a non-empty code never yields an
    // empty list.
    return {code};
}

namespace {

// Tries the map key first, then walks depth first and compares each node's own code, which may
// differ from its key. Each branch is searched completely before the next sibling.
CodeNodePtr find_node(const CodeMap& tree, const QString& code, int depth = 0)
{
    if (CodeNodePtr direct = tree.find(code))
        return direct;
    // Trees are shallow; a cycle in hand-made data must not recurse without end.
    if (depth > 32)
        return nullptr;
    for (const auto& [key, node] : tree) {
        if (!node)
            continue;
        if (node->code == code)
            return node;
        if (CodeNodePtr found = find_node(node->children, code, depth + 1))
            return found;
    }
    return nullptr;
}

CodeNodePtr lookup_node(const CodeSystemState& codes, const QString& code)
{
    // The flat lookup is tried first; the tree walk serves codes it does not hold.
    if (CodeNodePtr node = codes._code_lookup.find(code))
        return node;
    return find_node(codes._code_tree, code);
}

} // namespace

QString _code_label(const CodeSystemState& codes, const QString& code)
{
    const CodeNodePtr node = lookup_node(codes, code);
    if (node && !node->name.isEmpty())
        return code + QStringLiteral(" - ") + node->name;
    return code;
}

// Lists code and label pairs one level below the parent, or the top level for an empty parent
// code. An unknown parent gives no options.
std::vector<std::pair<QString, QString>> _child_options(const CodeSystemState& codes,
                                                        const QString& parent_code)
{
    const CodeMap* level = &codes._code_tree;
    // Declared out here because level may point into the node it holds until the loop ends.
    CodeNodePtr parent;
    if (!parent_code.isEmpty()) {
        parent = lookup_node(codes, parent_code);
        if (!parent)
            return {};
        level = &parent->children;
    }
    std::vector<std::pair<CodeSortKey, std::pair<QString, QString>>> keyed;
    for (const auto& [key, node] : *level) {
        // An entry without a node still counts, with its key as the code.
        const QString code = (node ? node->code : key).trimmed();
        if (code.isEmpty())
            continue;
        const QString label =
            node && !node->name.isEmpty() ? code + QStringLiteral(" - ") + node->name : code;
        keyed.emplace_back(code_sort_key(code), std::make_pair(code, label));
    }
    // The sort key is built once per entry, and entries with equal keys keep their map order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<QString, QString>> options;
    options.reserve(keyed.size());
    for (auto& entry : keyed)
        options.push_back(std::move(entry.second));
    return options;
}

// Spreads the chain over category, group and family. When it is shorter than three levels, the
// family repeats the last one: "2", "23" gives category "2", group "23" and family "23". A single
// level leaves the group empty, which is labelled "General".
CodeMeta _code_meta_for_code(const CodeSystemState& codes, const QString& code)
{
    CodeMeta meta;
    const QStringList chain = construction_code_chain(codes, code);
    if (!chain.isEmpty()) {
        meta.category_code = chain.value(0);
        meta.group_code = chain.value(1);
        meta.family_code = chain.size() >= 3 ? chain.value(2) : chain.last();
    }
    meta.standard_code = code;
    const auto label = [&codes](const QString& level) {
        return level.isEmpty() ? QStringLiteral("General") : _code_label(codes, level);
    };
    meta.category = label(meta.category_code);
    meta.group = label(meta.group_code);
    meta.family = label(meta.family_code);
    return meta;
}

// Goes from the most specific stored code to the broadest, so the chain built from it reaches as
// deep as the row allows.
QString _construction_code(const Json& row)
{
    return first_record_text(
        row, {"standard_code", "evs_class", "evs_code", "family_code", "group_code", "category_code"});
}

// A stored code field equal to the selection matches at any level. Otherwise the row's chain must
// hold the selection at exactly this level, counted from 0: with the chain "2", "23", "231", the
// code "23" matches at level 1 but not at level 2.
bool _construction_matches_code(const CodeSystemState& codes, const Json& row, const QString& selected,
                                int level)
{
    if (selected.isEmpty())
        return true;
    for (const char* key :
         {"category_code", "group_code", "family_code", "standard_code", "evs_class", "evs_code"}) {
        if (cell_text(row, key) == selected)
            return true;
    }
    const QStringList chain = construction_code_chain(codes, _construction_code(row));
    return level >= 0 && level < chain.size() && chain[level] == selected;
}

QString _sublayer_storage_code(const QString& classification, const CodeSystemState& codes,
                               const QString& raw)
{
    const QString code = raw.trimmed();
    if (code.isEmpty() || classification.toUpper() != QLatin1String("EVS"))
        return code;
    const CodeMap& lookup = !codes._code_lookup.empty() ? codes._code_lookup : codes._evs_lookup;
    // A known code of up to three characters is already in storage form.
    if (lookup.contains(code) && code.size() <= 3)
        return code;
    qsizetype digits = 0;
    while (digits < code.size() && code[digits].isDigit())
        ++digits;
    // Longer digit runs are cut to three: "2314" becomes "231" if the lookup knows it. With an
    // empty lookup there is nothing to check against, so the cut is accepted.
    if (digits > 3) {
        const QString first = code.left(3);
        if (lookup.empty() || lookup.contains(first))
            return first;
    }
    const QStringList chain = construction_code_chain(codes, code);
    // Searched from the deepest level up, so the most specific code of at most three characters
    // wins. If none is that short, the full code is returned.
    for (qsizetype i = chain.size(); i-- > 0;) {
        const QString level = chain[i].trimmed();
        if (!level.isEmpty() && level.size() <= 3)
            return level;
    }
    return code;
}

// ---- Item codes -----------------------------------------------------------------------------------

QString _project_item_display_code(const Item& item)
{
    static const QRegularExpression numbered(QStringLiteral("^(.+?)[\\-./](\\d+)$"));
    const QString code = item.evs_code.trimmed();
    const QString klass = item.evs_class.trimmed();
    const QRegularExpressionMatch match = numbered.match(code);
    if (match.hasMatch()) {
        const QString prefix = match.captured(1);
        // Drops an item number, so "231-02" shows as "231". A prefix shorter than the class means
        // the last part belongs to the code itself: with class and code both "23.1" the prefix
        // "23" is refused, and the class is shown below.
        if (!prefix.isEmpty() && (klass.isEmpty() || prefix.size() >= klass.size()))
            return prefix;
    }
    for (const QString* candidate :
         {&item.evs_class, &item.evs_code, &item.evs_secondary, &item.evs_primary}) {
        if (!candidate->trimmed().isEmpty())
            return candidate->trimmed();
    }
    return {};
}

// Sets all four code fields together. A blank base code ignores the chain and clears them all; a
// chain shorter than two levels leaves the missing ones empty.
void _apply_project_item_code_policy(Item& item, const QString& base_code, const QStringList& chain)
{
    const QString code = base_code.trimmed();
    const QStringList levels = code.isEmpty() ? QStringList() : chain;
    item.evs_primary = levels.value(0);
    item.evs_secondary = levels.value(1);
    item.evs_class = code;
    item.evs_code = code;
}

// Refreshes only the two upper levels and leaves class and code as they are. An item without a
// class is not touched, but with a class an empty chain clears both levels.
void apply_item_class_chain(Item& item, const QStringList& chain)
{
    if (item.evs_class.trimmed().isEmpty())
        return;
    item.evs_primary = chain.value(0);
    item.evs_secondary = chain.value(1);
}

} // namespace kelvoran
