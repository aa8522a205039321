/*
 * Builds the rows an item stores from its own record, the review cells and regenerated opening
 * rows, and formats the texts shown along the way. Input rows are never changed in place: each
 * step works on a copy, so callers must keep the returned value. Main-item rows are recognised
 * first and then overwritten from the item. Review cells show millimetres and are read back into
 * metres. Regenerated opening rows are paired with old ones so that edits survive. No state is
 * kept between calls.
 */
#include "kelvoran/items/sublayer_apply.h"

#include "kelvoran/project/item_record.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <cmath>
#include <optional>

namespace kelvoran {

namespace {

// Comparisons against this text ignore case only if the constants on the other side are written in
// lower case.
QString folded(const Json& value)
{
    return _text(value).toCaseFolded();
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

std::optional<double> typed_number(const QString& text)
{
    QString cleaned = text.trimmed();
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = cleaned.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0)
        return std::nullopt;
    return value;
}

} // namespace

bool is_main_item_row(const Json& row)
{
    if (!row.is_object())
        return false;
    QString name = folded(row.value("name", Json()));
    // The layer key is a fallback for an empty name only; a row with some other name is not
    // matched through its layer.
    if (name.isEmpty())
        name = folded(row.value("layer", Json()));
    for (const char* n : {"mainitem", "parentitem", "main item", "parent item"}) {
        if (name == QLatin1String(n))
            return true;
    }
    const QString role = folded(row.value("role", Json()));
    for (const char* r : {"mainitem", "main_item", "parentitem", "parent_item"}) {
        if (role == QLatin1String(r))
            return true;
    }
    const Json& parameters = row.value("parameters", Json::object());
    return parameters.is_object() && folded(parameters.value("source", Json())) == QLatin1String("main_item");
}

std::vector<Json> resolve_main_item_sublayers(const Item& item, const std::vector<Json>& rows)
{
    std::vector<Json> out;
    out.reserve(rows.size());
    for (const Json& entry : rows) {
        Json row = entry.is_object() ? entry : Json::object();
        if (is_main_item_row(row)) {
            Json parameters = row.value("parameters", Json::object());
            if (!parameters.is_object())
                parameters = Json::object();
            // This marker and the role below let is_main_item_row find the row again after its
            // name has become the item's, so a second pass refreshes the same row.
            parameters["source"] = "main_item";
            if (!item.typ.trimmed().isEmpty())
                parameters["source_tool"] = utf8(item.typ);
            row["parameters"] = parameters;
            const QString name = item.name.trimmed();
            row["name"] = utf8(name.isEmpty() ? QStringLiteral("Main item") : name);
            if (!item.unit.trimmed().isEmpty())
                row["unit"] = utf8(item.unit);
            row["calculation_method"] = "item quantity";
            row["role"] = "main_item";
            if (_text(row.value("footprint_mode", Json())).isEmpty())
                row["footprint_mode"] = "none";
            // The class is preferred to the code, and the one found goes into both keys so that
            // they agree. With both blank the row keeps its own.
            QString code = item.evs_class.trimmed();
            if (code.isEmpty())
                code = item.evs_code.trimmed();
            if (!code.isEmpty()) {
                row["evs_class"] = utf8(code);
                row["evs_code"] = utf8(code);
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<Json> sublayer_records(const std::vector<SubComponent>& rows)
{
    std::vector<Json> out;
    out.reserve(rows.size());
    for (const SubComponent& sub : rows)
        out.push_back(sub.to_dict());
    return out;
}

ReviewCells review_cells(const Json& row)
{
    const SublayerPayload payload(row);
    ReviewCells cells;
    cells.name = payload.text("name");
    cells.evs_class = payload.text("evs_class");
    cells.unit = payload.text("unit");
    cells.method = payload.text("calculation_method");
    std::optional<double> thickness = engine_real(row.value("thickness", Json()));
    // Zero counts as absent, so a row holding 0 with 0.2 in its parameters shows "200.0".
    if (!thickness || *thickness == 0.0)
        thickness = engine_real(payload.parameters().value("thickness", Json()));
    if (thickness && *thickness != 0.0)
        cells.thickness_mm = QString::number(*thickness * 1000.0, 'f', 1);
    return cells;
}

// Name and class are taken exactly as typed, so emptying those cells empties them in the row; unit
// and method fall back instead.
Json apply_review_cells(const Json& row, const ReviewCells& cells)
{
    Json out = row.is_object() ? row : Json::object();
    const SublayerPayload old(out);
    out["name"] = utf8(cells.name);
    out["evs_class"] = utf8(cells.evs_class);
    QString unit = cells.unit.trimmed();
    if (unit.isEmpty())
        unit = old.unit().trimmed();
    out["unit"] = utf8(unit.isEmpty() ? QStringLiteral("m2") : unit);
    QString method = cells.method.trimmed();
    if (method.isEmpty())
        method = old.calculation_method().trimmed();
    out["calculation_method"] = utf8(method.isEmpty() ? QStringLiteral("area") : method);
    // Typing 200 stores 0.2 in the row and in its parameters, so both places review_cells reads
    // agree. A typed 0 is a valid number and replaces the old thickness.
    if (const auto mm = typed_number(cells.thickness_mm)) {
        const double metres = *mm / 1000.0;
        out["thickness"] = metres;
        Json parameters = old.parameters();
        parameters["thickness"] = metres;
        out["parameters"] = parameters;
    }
    return out;
}

namespace {

struct MergeKeys
{
    QString role;
    QString name;
    QString method;
};

// With spaces and case dropped, "Opening Reveal" and "openingreveal" are the same method. The calc
// key stands in when calculation_method holds nothing.
MergeKeys merge_keys(const Json& row)
{
    MergeKeys keys;
    keys.role = folded(row.value("role", Json()));
    keys.name = folded(row.value("name", Json()));
    Json method = row.value("calculation_method", Json());
    if (!truthy(method))
        method = row.value("calc", Json());
    keys.method = _text(method).remove(QLatin1Char(' ')).toLower();
    return keys;
}

// Only width, height and kind are written; other parameters on the row stay as they were.
void size_to_opening(Json& row, const QString& kind, double width, double height)
{
    Json& parameters = row["parameters"];
    if (!parameters.is_object())
        parameters = Json::object();
    parameters["width"] = width;
    parameters["height"] = height;
    row["kind"] = utf8(kind);
}

} // namespace

std::vector<Json> merge_opening_sublayer_updates(const std::vector<Json>& existing,
                                                 const std::vector<Json>& generated, const QString& kind,
                                                 double width, double height)
{
    if (existing.empty())
        return generated;
    std::vector<MergeKeys> old_keys;
    old_keys.reserve(existing.size());
    // The keys stay parallel to the old rows, so an entry that is not a map still takes a slot;
    // the search skips it.
    for (const Json& row : existing)
        old_keys.push_back(row.is_object() ? merge_keys(row) : MergeKeys{});
    std::vector<bool> matched(existing.size(), false);
    // Passing over matched rows uses an old row at most once: two generated rows of one role take
    // the first and second old rows of that role.
    auto find = [&](auto&& same) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < existing.size(); ++i) {
            if (!matched[i] && existing[i].is_object() && same(old_keys[i]))
                return i;
        }
        return std::nullopt;
    };

    std::vector<Json> out;
    out.reserve(generated.size() + existing.size());
    for (const Json& fresh : generated) {
        if (!fresh.is_object())
            continue;
        const MergeKeys keys = merge_keys(fresh);
        std::optional<std::size_t> match;
        if (!keys.role.isEmpty())
            match = find([&](const MergeKeys& k) { return k.role == keys.role; });
        // Also reached when a role is set but no free old row carries it, so old rows stored
        // without a role can still be found; they receive the role further down.
        if (!match)
            match = find([&](const MergeKeys& k) { return k.name == keys.name && k.method == keys.method; });
        if (!match) {
            out.push_back(fresh);
            continue;
        }
        matched[*match] = true;
        // The old row is the base, which is what preserves the user's name, code and method.
        Json row = existing[*match];
        size_to_opening(row, kind, width, height);
        if (!truthy(row.value("role", Json())) && fresh.contains("role"))
            row["role"] = fresh["role"];
        if (!truthy(row.value("type", Json())))
            row["type"] = "opening_auto";
        out.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (matched[i] || !existing[i].is_object())
            continue;
        Json row = existing[i];
        // The method key has lost its spaces, so "opening sill" is tested as "openingsill" and
        // passes the prefix check. Rows with none of the three marks are copied unchanged.
        const bool opening_row = _text(row.value("type", Json())) == QLatin1String("opening_auto") ||
                                 old_keys[i].method.startsWith(QLatin1String("opening")) ||
                                 !old_keys[i].role.isEmpty();
        if (opening_row)
            size_to_opening(row, kind, width, height);
        out.push_back(std::move(row));
    }
    return out;
}

QString stored_layers_message(const QString& target_name, const std::vector<Json>& rows)
{
    QString text = QStringLiteral("Stored %1 layer(s) for %2.\n").arg(rows.size()).arg(target_name);
    // With 11 rows, 8 are listed and the last line counts the other 3.
    const std::size_t shown = std::min<std::size_t>(rows.size(), 8);
    for (std::size_t i = 0; i < shown; ++i) {
        const SublayerPayload row(rows[i]);
        text += QStringLiteral("\n- %1 (%2, %3)").arg(row.name(), row.unit(), row.calculation_method());
    }
    if (rows.size() > 8)
        text += QStringLiteral("\n… +%1 more").arg(rows.size() - 8);
    return text;
}

QString attempts_preview(const QStringList& attempts)
{
    // The cut applies to the joined text, separators included, so a long first attempt can push
    // out the others.
    return attempts.mid(0, 3).join(QStringLiteral("\n---\n")).left(800);
}

} // namespace kelvoran
