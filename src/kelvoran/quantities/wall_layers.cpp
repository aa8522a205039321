/*
 * Turns a sub-component and the measurement it belongs to into one quantity. compute() resolves
 * the written method name to a Method through method_of(), then reads what that case needs from
 * the context and from the sub-component's parameters. The custom case goes through
 * evaluate_custom(), which takes the formula from parsed() and fills its names with
 * formula_values(). Fixed methods and formulas both start from reduced_area(), so they see the
 * same wall area after the footprint deduction. The small readers near the top replace missing and
 * non-finite inputs.
 */
#include "kelvoran/quantities/wall_layers.h"

#include "kelvoran/base/held_text.h"
#include "kelvoran/base/logging_utils.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace kelvoran {

namespace {

// The values travel as int through method_of() and its caches and are cast back in compute(), so
// they must stay at 0 or above: -1 marks an unused slot there.
enum class Method {
    Count,
    AreaLayers,
    LengthStep,
    LengthTwice,
    Volume,
    ItemQuantity,
    ItemProjection,
    SublayerPercent,
    OpeningReveal,
    OpeningSill,
    OpeningLintel,
    OpeningPerimeter,
    OpeningCount,
    OpeningArea,
    Formation,
    AreaThickness,
    LengthWidth,
    LengthWidthHeight,
    Length,
    Area,
    Custom,
    Other,
};

// A key is compared exactly with the output of method_key(), so it must be written in lower case
// and without blanks, or it can never match.
struct MethodKeys
{
    Method method;
    std::initializer_list<const char*> keys;
};

// In table order: the first set holding the key decides.
const MethodKeys kMethods[] = {
    {Method::Count, {"count"}},
    {Method::AreaLayers, {"area*layers", "arealayers", "area*layer", "area*layer(s)"}},
    {Method::LengthStep, {"length/step", "lengthstep", "length_per_step"}},
    {Method::LengthTwice, {"wall_length*2", "length*2", "lengthx2"}},
    {Method::Volume, {"volume"}},
    {Method::ItemQuantity,
     {"itemquantity", "itemqty", "parentquantity", "parentqty", "item_quantity", "parent_quantity"}},
    {Method::ItemProjection,
     {"itemprojection", "mainitemprojection", "parentprojection", "projection", "item_projection",
      "main_item_projection", "parent_projection"}},
    {Method::SublayerPercent,
     {"sublayerpercent", "sublayerpercentage", "layerpercent", "layerpercentage", "sublayer_percent",
      "percentofsublayer"}},
    {Method::OpeningReveal,
     {"openingreveal", "openingreveals", "openingjamb", "openingjambs", "openingpale", "openingpaled"}},
    {Method::OpeningSill,
     {"openingsill", "windowsill", "openingstool", "openingwidth", "openingflashing", "openingstain",
      "stain"}},
    {Method::OpeningLintel, {"openinglintel", "lintel"}},
    {Method::OpeningPerimeter, {"openingperimeter", "openingpane", "openingframe", "pane"}},
    {Method::OpeningCount, {"openingcount", "openingleaf", "doorleaf", "leaf"}},
    {Method::OpeningArea, {"openingarea", "opening_area"}},
    {Method::Formation,
     {"formationexcavation", "formationfill", "formationexcavation(road)", "formationfill(road)",
      "formationexcavationroad", "formationfillroad", "roadformationexcavation", "roadformationfill"}},
    {Method::AreaThickness, {"area*thickness"}},
    {Method::LengthWidth, {"length*width", "lengthwidth"}},
    {Method::LengthWidthHeight, {"length*width*height", "lengthwidthheight"}},
    {Method::Length, {"length", "linear", "wall_length", "perimeter"}},
    {Method::Area, {"area", ""}},
    {Method::Custom, {"custom"}},
};

Method method_of_key(const QString& key)
{
    for (const MethodKeys& entry : kMethods) {
        for (const char* candidate : entry.keys) {
            if (key == QLatin1String(candidate))
                return entry.method;
        }
    }
    return Method::Other;
}

double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

double value_or(const std::optional<double>& value, double fallback)
{
    return value && std::isfinite(*value) ? *value : fallback;
}

// Whether the text lower-cases to the ASCII word: compute runs once per measurement and row, so
// this compares in place instead of building a lower-cased copy. A character outside ASCII never
// lower-cases to an ASCII letter alone (the dotted capital I gives two characters), so the answer
// is the same.
bool lowers_to(const QString& text, QLatin1String word)
{
    if (text.size() != word.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x80)
            return false;
        // Only A to Z is shifted, by 32: 'L' (76) becomes 'l' (108). The word itself is not
        // lowered, so callers must pass it in lower case.
        const char16_t lowered = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
        if (lowered != static_cast<unsigned char>(word.at(i).toLatin1()))
            return false;
    }
    return true;
}

// The item's type wins over the source's as soon as it is set, even when its text is empty. The
// result is a reference, so it must not be kept longer than the context.
const QString& context_type_text(const MeasurementContext& context)
{
    static const QString none;
    if (context.item_type)
        return *context.item_type;
    return context.source_type ? *context.source_type : none;
}

bool is_linear(const MeasurementContext& context)
{
    return lowers_to(context_type_text(context), QLatin1String("linear"));
}

// The working area after the footprint deduction of the sub-component's mode.
double reduced_area(const SubComponent& sub, const MeasurementContext& context)
{
    // With wall_area 20, masonry_fp 1.5 and lightwall_fp 0.5, mode masonry gives 18.5, mode all or
    // an empty mode gives 18, and another mode leaves 20. The floor of 0 keeps a footprint larger
    // than the wall from giving a negative area.
    double area = finite_or_zero(context.wall_area);
    const QString& mode = sub.footprint_mode;
    const bool masonry = mode.compare(QLatin1String("masonry"), Qt::CaseInsensitive) == 0;
    const bool all = mode.isEmpty() || mode.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
    if (masonry)
        area = std::max(0.0, area - value_or(context.masonry_fp, 0.0));
    else if (all)
        area = std::max(0.0, area - value_or(context.masonry_fp, 0.0) - value_or(context.lightwall_fp, 0.0));
    return area;
}

// The parent's own quantity comes first, then the item's, then the working area. A non-finite
// entry is passed over as if it were absent, so the next one is tried.
double parent_quantity(const MeasurementContext& context, double area)
{
    if (context.parent_qty && std::isfinite(*context.parent_qty))
        return *context.parent_qty;
    if (context.item_qty && std::isfinite(*context.item_qty))
        return *context.item_qty;
    return area;
}

double parameter(const SubComponent& sub, const char* key)
{
    return finite_or_zero(sub.parameter_or(QLatin1String(key), 0.0));
}

// Keeps a stored 0 distinct from a missing parameter, which parameter() cannot do. A NaN or
// infinite entry counts as missing, so the caller's fallback applies to it.
std::optional<double> present_parameter(const SubComponent& sub, const char* key)
{
    const auto value = sub.parameter(QLatin1String(key));
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// Length of the studs plus twice the wall length. The height is derived as area / length, so the
// footprint deduction shortens the studs. For length 5, area 12.5 and the default step 0.6 the
// height is 2.5 and there are 1 + ceil(8.33) = 10 studs, which gives 10 * 2.5 + 2 * 5 = 35.
double framing_length(const SubComponent& sub, const MeasurementContext& context, double area)
{
    double step = parameter(sub, "step");
    if (!(step > 0.0))
        step = 0.6;
    const double length = finite_or_zero(context.wall_length);
    if (length <= 0.0)
        return 0.0;
    const double height = area / length;
    const double studs = 1.0 + std::ceil(length / step);
    // Without a height the result is the bare number of studs, not a length.
    if (height <= 0.0)
        return studs;
    return studs * height + 2.0 * length;
}

} // namespace

int QuantityCalculator::method_of(const QString& written) const
{
    // A build asks with the same few rows' texts again and again: the last texts by their place,
    // known without hashing them.
    struct Seen
    {
        QString text;
        int method = -1;
    };
    // Shared by all calculators on the thread, which is correct because the method depends on the
    // text alone. Each thread has its own array, so the slots need no lock.
    thread_local std::array<Seen, 64> seen;
    // The slot is picked from the address of the text's characters; dividing by 16 drops low bits
    // that aligned allocations tend to share. Two texts can land on one slot, so is_held_text()
    // has to confirm the match.
    Seen& slot = seen[(reinterpret_cast<std::uintptr_t>(written.constData()) / 16) % seen.size()];
    if (slot.method >= 0 && is_held_text(slot.text, written))
        return slot.method;
    int method = 0;
    const auto it = methods_.constFind(written);
    if (it != methods_.constEnd()) {
        method = *it;
    } else {
        method = static_cast<int>(method_of_key(method_key(written)));
        // The texts are the few the project's rows hold; the cap only guards against a flood.
        if (methods_.size() >= 4096)
            methods_.clear();
        methods_.insert(written, method);
    }
    slot = {held_text(written), method};
    return method;
}

// Blanks inside the name go as well as those at its ends: "Length / Step" becomes "length/step",
// the spelling kMethods holds.
QString QuantityCalculator::method_key(const QString& method)
{
    QString key;
    key.reserve(method.size());
    for (const QChar c : method) {
        if (!c.isSpace())
            key.append(c.toLower());
    }
    return key;
}

// Bit n of used stands for the FormulaName with value n. A name whose bit is clear keeps the value
// from v{} and its lambda is not run, so its parameter look-ups cost nothing.
FormulaValues QuantityCalculator::formula_values(const SubComponent& sub, const MeasurementContext& context,
                                                 std::uint64_t used)
{
    FormulaValues v{};
    const double area = reduced_area(sub, context);
    const auto wants = [used](FormulaName name) { return (used >> static_cast<unsigned>(name)) & 1u; };
    const auto set = [&](FormulaName name, auto&& value) {
        if (wants(name))
            v[static_cast<std::size_t>(name)] = value();
    };
    const auto p = [&sub](const char* key) { return parameter(sub, key); };
    // The first key wins whenever it holds a finite value, 0 included; the other key is read only
    // when the first is absent.
    const auto p_or = [&sub](const char* key, const char* other) {
        if (const auto value = present_parameter(sub, key))
            return *value;
        return parameter(sub, other);
    };
    set(FormulaName::area, [&] { return area; });
    set(FormulaName::wall_area, [&] { return area; });
    set(FormulaName::net_area, [&] { return value_or(context.wall_area_net, area); });
    set(FormulaName::wall_area_net, [&] { return value_or(context.wall_area_net, area); });
    set(FormulaName::gross_area, [&] { return value_or(context.wall_area_gross, area); });
    set(FormulaName::wall_area_gross, [&] { return value_or(context.wall_area_gross, area); });
    set(FormulaName::item_qty, [&] {
        // The order is the reverse of parent_quantity(): with item_qty 4 and parent_qty 10 the
        // formula name item_qty gives 4 and parent_qty gives 10. With only one of them set, both
        // names give that one.
        if (context.item_qty && std::isfinite(*context.item_qty))
            return *context.item_qty;
        return value_or(context.parent_qty, area);
    });
    set(FormulaName::parent_qty, [&] { return parent_quantity(context, area); });
    set(FormulaName::projection_qty,
        [&] { return value_or(context.projection_qty, parent_quantity(context, area)); });
    const double length = finite_or_zero(context.wall_length);
    set(FormulaName::length, [&] { return length; });
    set(FormulaName::wall_length, [&] { return length; });
    set(FormulaName::perimeter, [&] { return length; });
    set(FormulaName::plan_length, [&] { return value_or(context.plan_length, length); });
    set(FormulaName::plan_area, [&] { return value_or(context.plan_area, area); });
    set(FormulaName::volume, [&] { return finite_or_zero(context.volume); });
    set(FormulaName::count, [&] { return finite_or_zero(context.count); });
    set(FormulaName::pitch_deg, [&] { return value_or(context.pitch_deg, 0.0); });
    set(FormulaName::masonry_fp, [&] { return value_or(context.masonry_fp, 0.0); });
    set(FormulaName::light_fp, [&] { return value_or(context.lightwall_fp, 0.0); });
    set(FormulaName::thickness, [&] { return p("thickness"); });
    set(FormulaName::height, [&] { return p("height"); });
    set(FormulaName::width, [&] { return p("width"); });
    set(FormulaName::straight_height, [&] { return p("straight_height"); });
    set(FormulaName::arch_height, [&] { return p("arch_height"); });
    set(FormulaName::diameter, [&] { return p("diameter"); });
    set(FormulaName::arc_length, [&] { return p("arc_length"); });
    set(FormulaName::lintel_length, [&] { return p("lintel_length"); });
    set(FormulaName::step, [&] { return p("step"); });
    set(FormulaName::opening_area, [&] {
        if (const auto value = present_parameter(sub, "opening_area"))
            return *value;
        return area;
    });
    set(FormulaName::opening_perimeter, [&] { return p_or("opening_perimeter", "perimeter"); });
    set(FormulaName::reveal_length, [&] { return p_or("reveal_length", "pale_length"); });
    set(FormulaName::pale_length, [&] { return p_or("pale_length", "reveal_length"); });
    set(FormulaName::arch_length, [&] { return p_or("arch_length", "arc_length"); });
    set(FormulaName::sill_length, [&] { return p_or("sill_length", "width"); });
    set(FormulaName::layers, [&] {
        // A missing or zero layer count means one layer, so a formula that multiplies by layers
        // does not collapse to 0.
        const double layers = p("layers");
        return layers == 0.0 ? 1.0 : layers;
    });
    return v;
}

// The reference points into an entry owned by formulas_, and the clear below drops all entries, so
// use it before asking for another formula. Failed parses are stored too, so a broken formula is
// not parsed again for each measurement.
const QuantityCalculator::Parsed& QuantityCalculator::parsed(const QString& formula) const
{
    const auto it = formulas_.constFind(formula);
    if (it != formulas_.constEnd())
        return **it;
    // Formulas come from the project's rows, templates and price books: a few hundred at most. A
    // flood of distinct texts (an editor typing) only costs a fresh parse after the clear.
    if (formulas_.size() >= 8192)
        formulas_.clear();
    auto entry = std::make_shared<Parsed>(Parsed{CompiledFormula::parse(formula), false});
    formulas_.insert(formula, entry);
    return *entry;
}

FormulaResult QuantityCalculator::evaluate_custom(const SubComponent& sub, const MeasurementContext& context,
                                                  double, bool log_failure) const
{
    if (sub.custom_formula.trimmed().isEmpty())
        return 0.0;
    const Parsed& entry = parsed(sub.custom_formula);
    FormulaResult result;
    if (const auto* error = std::get_if<FormulaError>(&entry.formula)) {
        result = *error;
    } else {
        const CompiledFormula& formula = std::get<CompiledFormula>(entry.formula);
        result = formula.evaluate(formula_values(sub, context, formula.used_names()));
    }
    // The flag sits on the cached entry, so sub-components sharing a formula text share one
    // warning, which names the first one logged. After parsed() clears its cache the warning can
    // come again.
    if (log_failure && !entry.error_logged) {
        if (const auto* error = std::get_if<FormulaError>(&result)) {
            const_cast<Parsed&>(entry).error_logged = true;
            get_logger().warning(QStringLiteral("Custom formula of '%1' gives 0: %2 (formula: %3)")
                                     .arg(sub.name, error->text, sub.custom_formula.left(200)));
        }
    }
    return result;
}

// Uses the same cache as the evaluation, so a formula checked here is already parsed when
// compute() needs it. A blank text has no error, in line with evaluate_custom(), which gives a
// plain 0 for it.
std::optional<FormulaError> QuantityCalculator::formula_parse_error(const QString& formula) const
{
    if (formula.trimmed().isEmpty())
        return std::nullopt;
    if (const auto* error = std::get_if<FormulaError>(&parsed(formula).formula))
        return *error;
    return std::nullopt;
}

FormulaResult QuantityCalculator::compute_checked(const SubComponent& sub,
                                                  const MeasurementContext& context) const
{
    if (static_cast<Method>(method_of(sub.calculation_method)) == Method::Custom)
        return evaluate_custom(sub, context, reduced_area(sub, context), false);
    return compute(sub, context);
}

// The method picks one case and the case sets result. The finite_or_zero() at the end covers all
// of them, including count and volume, which are taken from the context unchecked.
double QuantityCalculator::compute(const SubComponent& sub, const MeasurementContext& context) const
{
    const double area = reduced_area(sub, context);
    const bool linear = is_linear(context);
    const double length = finite_or_zero(context.wall_length);
    double result = 0.0;
    switch (static_cast<Method>(method_of(sub.calculation_method))) {
    case Method::Count:
    case Method::OpeningCount:
        result = context.count;
        break;
    case Method::AreaLayers: {
        // Only a missing or non-finite count stands for one layer; a stored 0 gives 0. Area 12
        // with 2 layers gives 24.
        const auto layers = present_parameter(sub, "layers");
        result = area * (layers ? *layers : 1.0);
        break;
    }
    case Method::LengthStep:
        result = framing_length(sub, context, area);
        break;
    case Method::LengthTwice:
        result = 2.0 * length;
        break;
    case Method::Volume:
        result = context.volume;
        break;
    case Method::ItemQuantity:
        result = parent_quantity(context, area);
        break;
    case Method::ItemProjection: {
        if (context.projection_qty && std::isfinite(*context.projection_qty)) {
            result = *context.projection_qty;
            break;
        }
        // Without a projection quantity the type decides. Linear items use the plan length,
        // surface and volume items the plan area, and other types the parent's quantity. The plan
        // area falls back to the full wall_area, before the footprint deduction, not to area.
        const QString type = context.type_text().toLower();
        if (type == QLatin1String("linear"))
            result = value_or(context.plan_length, length);
        else if (type == QLatin1String("area") || type == QLatin1String("roof") ||
                 type == QLatin1String("wall") || type == QLatin1String("facade") ||
                 type == QLatin1String("volume"))
            result = value_or(context.plan_area, finite_or_zero(context.wall_area));
        else
            result = parent_quantity(context, area);
        break;
    }
    // These two give 0 here whatever the context and the parameters hold.
    case Method::SublayerPercent:
    case Method::Formation:
        result = 0.0;
        break;
    case Method::OpeningReveal: {
        // pale_length is consulted only when reveal_length is absent, so a stored reveal_length of
        // 0 leads straight to the sizes: height 1.2 and width 0.9 give 2 * 1.2 + 0.9 = 3.3.
        double reveal = value_or(present_parameter(sub, "reveal_length"), 0.0);
        if (!present_parameter(sub, "reveal_length"))
            reveal = value_or(present_parameter(sub, "pale_length"), 0.0);
        result = reveal > 0.0 ? reveal : 2.0 * parameter(sub, "height") + parameter(sub, "width");
        break;
    }
    case Method::OpeningSill:
        if (const auto sill = present_parameter(sub, "sill_length"))
            result = *sill;
        else
            result = parameter(sub, "width");
        break;
    case Method::OpeningLintel: {
        // Without a positive lintel_length the width is lengthened by extra, or by 0.3 when that
        // is missing or 0: a width of 0.9 gives 1.2.
        const double lintel = parameter(sub, "lintel_length");
        if (lintel > 0.0) {
            result = lintel;
        } else {
            double extra = parameter(sub, "extra");
            if (extra == 0.0)
                extra = 0.3;
            result = parameter(sub, "width") + extra;
        }
        break;
    }
    case Method::OpeningPerimeter: {
        // Same pattern as the reveal: perimeter is read only when opening_perimeter is absent, and
        // a value that is not positive gives way to the sizes. Width 0.9 and height 2.1 give 2 *
        // 3.0 = 6.0.
        double perimeter = value_or(present_parameter(sub, "opening_perimeter"), 0.0);
        if (!present_parameter(sub, "opening_perimeter"))
            perimeter = value_or(present_parameter(sub, "perimeter"), 0.0);
        result = perimeter > 0.0 ? perimeter : 2.0 * (parameter(sub, "width") + parameter(sub, "height"));
        break;
    }
    case Method::OpeningArea: {
        const double opening = parameter(sub, "opening_area");
        result = opening > 0.0 ? opening : parameter(sub, "width") * parameter(sub, "height");
        break;
    }
    case Method::AreaThickness:
        result = area * parameter(sub, "thickness");
        break;
    case Method::LengthWidth:
        result = length * parameter(sub, "width");
        break;
    case Method::LengthWidthHeight:
        result = length * parameter(sub, "width") * parameter(sub, "height");
        break;
    case Method::Length:
        result = length;
        break;
    case Method::Custom: {
        // An error becomes 0 here after its warning; compute_checked() hands the error itself to
        // the caller and logs nothing.
        const FormulaResult value = evaluate_custom(sub, context, area, true);
        result = std::holds_alternative<double>(value) ? std::get<double>(value) : 0.0;
        break;
    }
    // An unknown method name ends here as well. In a linear context the length is the quantity, so
    // wall_length 12 gives 12 whatever the area is.
    case Method::Area:
    case Method::Other:
        result = linear ? length : area;
        break;
    }
    return finite_or_zero(result);
}

} // namespace kelvoran
