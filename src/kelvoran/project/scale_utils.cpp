/*
 * Converts between scales as people write them, the ratio of real length to paper length, and the
 * scale in scene units per metre. The menu and the two ratio parsers supply a ratio, which
 * apply_scale_ratio turns into a scale with its status text; two_point_scale gets the scale from
 * two points and a known length instead. The scale stays per metre in both unit systems, and
 * displayed_scale converts it for the texts. Refusals come back as messages in the results, while
 * the imperial number helpers throw ScaleTextError, which parse_imperial_scale_ratio catches.
 */
#include "kelvoran/project/scale_utils.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/units.h"

#include <QRegularExpression>

#include <cmath>

namespace kelvoran {

namespace {

const QString kPositiveNumbers = QStringLiteral("Scale numbers must be positive.");
// A ratio so extreme that the stored scale would overflow or vanish; storing it would look like a
// success while the PDF stays without a usable scale.
const QString kOutOfRange = QStringLiteral("Scale is out of range.");

bool is_imperial(const QString& unit_system)
{
    // Any other name, an unknown one included, gets the metric menu.
    return unit_system == QLatin1String("imperial");
}

// A plain decimal number. Infinity and NaN are refused here: they would reach the stored scale as 0
// or NaN.
std::optional<double> read_decimal(const QString& text)
{
    const auto value = parse_number(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// Blanks inside the text go as well as those around it, so "1 : 500" is read like "1:500".
QString remove_blanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

// A ratio result holds either a ratio or a message: this fills the message and leaves the ratio
// empty, and quotient does the opposite on success.
ScaleRatioResult failure(const QString& message)
{
    return ScaleRatioResult{std::nullopt, message};
}

// real / paper, refused when the quotient leaves the finite positive range.
ScaleRatioResult quotient(double real, double paper)
{
    // Two positive finite numbers can still fail here: 1e300 / 1e-300 overflows to infinity, and
    // the reverse vanishes to 0.
    const double ratio = real / paper;
    if (!std::isfinite(ratio) || ratio <= 0.0)
        return failure(kOutOfRange);
    return ScaleRatioResult{ratio, QString()};
}

[[noreturn]] void unreadable_number(const QString& text)
{
    throw ScaleTextError(QStringLiteral("Cannot read \"%1\" as a number.").arg(text));
}

// Parses one part of a fraction but quotes the whole text on failure, so the message shows what
// was typed and not just a piece of it.
double read_imperial_decimal(const QString& part, const QString& whole)
{
    const auto value = read_decimal(part);
    if (!value)
        unreadable_number(whole);
    return *value;
}

// The first number (digits and points, optionally "/" and more) directly followed by the mark.
std::optional<QString> number_before_mark(const QString& text, QChar mark)
{
    static const QRegularExpression feet(QStringLiteral("([0-9.]+(?:/[0-9.]+)?)'"));
    static const QRegularExpression inches(QStringLiteral("([0-9.]+(?:/[0-9.]+)?)\""));
    // The number must touch its mark, so in 1'-6" the feet pattern captures 1 and the inch pattern
    // captures 6; the hyphen belongs to neither.
    const QRegularExpressionMatch match = (mark == QLatin1Char('\'') ? feet : inches).match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

} // namespace

// --- Scale menu ------------------------------------------------------------------------------

const std::vector<double>& metric_scale_ratios()
{
    static const std::vector<double> ratios{20, 25, 50, 75, 100, 150, 200, 250, 500, 1000};
    return ratios;
}

QString metric_scale_label(double ratio)
{
    return QStringLiteral("1:") + format_general(ratio);
}

QString imperial_engineering_scale_label(double ratio)
{
    // The ratio counts real inches per paper inch, so dividing by 12 gives feet: 480 stands for 40
    // feet to the inch.
    return QStringLiteral("1\" = ") + format_general(ratio / 12.0) + QStringLiteral("'-0\"");
}

std::vector<ScaleMenuEntry> scale_preset_entries(const QString& unit_system)
{
    std::vector<ScaleMenuEntry> entries;
    if (!is_imperial(unit_system)) {
        for (const double ratio : metric_scale_ratios())
            entries.push_back({metric_scale_label(ratio), ratio, false});
        return entries;
    }
    // Each ratio is the 12 inches of a real foot divided by the paper inches in the label: 1/4"
    // gives 12 / 0.25 = 48. A new entry must keep label and ratio in step by hand, since nothing
    // computes one from the other.
    static const std::vector<std::pair<const char*, double>> architectural{
        {"1/16\" = 1'-0\"", 192}, {"3/32\" = 1'-0\"", 128}, {"1/8\" = 1'-0\"", 96}, {"3/16\" = 1'-0\"", 64},
        {"1/4\" = 1'-0\"", 48},   {"3/8\" = 1'-0\"", 32},   {"1/2\" = 1'-0\"", 24}, {"3/4\" = 1'-0\"", 16},
        {"1\" = 1'-0\"", 12},     {"1 1/2\" = 1'-0\"", 8},  {"3\" = 1'-0\"", 4},
    };
    for (const auto& [label, ratio] : architectural)
        entries.push_back({QString::fromUtf8(label), ratio, false});
    // This entry carries no scale: it divides the architectural scales from the engineering ones.
    // Its ratio of 0 would be refused by apply_scale_ratio.
    entries.push_back({QString(), 0.0, true});
    for (const double ratio : {120.0, 240.0, 480.0, 600.0, 1200.0})
        entries.push_back({imperial_engineering_scale_label(ratio), ratio, false});
    return entries;
}

// --- Reading typed scales --------------------------------------------------------------------

ScaleTextError::ScaleTextError(const QString& message)
    : std::runtime_error(message.toStdString())
    , message_(message)
{
}

ScaleRatioResult parse_metric_scale_ratio(const QString& text)
{
    const QString compact = remove_blanks(text);
    const qsizetype colon = compact.indexOf(QLatin1Char(':'));
    // A bare number is taken as the real side of 1:n, so "500" and "1:500" both give 500, and
    // "2:100" gives 50.
    const QString left = colon >= 0 ? compact.left(colon) : QStringLiteral("1");
    const QString right = colon >= 0 ? compact.mid(colon + 1) : compact;
    const auto paper = read_decimal(left);
    const auto real = read_decimal(right);
    if (!paper || !real)
        return failure(QStringLiteral("Scale must be in the format 1:500 or 500."));
    // This also keeps a paper side of zero from reaching the division in quotient.
    if (*paper <= 0.0 || *real <= 0.0)
        return failure(kPositiveNumbers);
    return quotient(*real, *paper);
}

double parse_imperial_number(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Empty text counts as 0 and not as an error; when nothing follows the equals sign, the zero
    // is then refused by the positive check in parse_imperial_scale_ratio.
    if (trimmed.isEmpty())
        return 0.0;
    const qsizetype slash = trimmed.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return read_imperial_decimal(trimmed, trimmed);
    const double numerator = read_imperial_decimal(trimmed.left(slash), trimmed);
    const double denominator = read_imperial_decimal(trimmed.mid(slash + 1), trimmed);
    // Zero gets its own message before the division; the finite test after it catches a quotient
    // that overflows.
    if (denominator == 0.0)
        throw ScaleTextError(QStringLiteral("Cannot read \"%1\": the denominator is zero.").arg(trimmed));
    const double value = numerator / denominator;
    if (!std::isfinite(value))
        unreadable_number(trimmed);
    return value;
}

double parse_imperial_inches_text(const QString& text)
{
    QString side = text.trimmed();
    side.remove(QLatin1Char('"'));
    // A missing paper side means one inch, so =40' reads like 1"=40'.
    if (side.isEmpty())
        return 1.0;
    if (!side.contains(QLatin1Char('-')))
        return parse_imperial_number(side);
    // A mixed number written with a hyphen: 1-1/2 is one and a half.
    double total = 0.0;
    // The parts are added up, here 1 + 0.5 = 1.5; empty parts are skipped, so a doubled or
    // trailing hyphen adds nothing.
    for (const QString& part : side.split(QLatin1Char('-'), Qt::SkipEmptyParts))
        total += parse_imperial_number(part);
    return total;
}

double parse_imperial_real_inches_text(const QString& text)
{
    const QString side = text.trimmed();
    const auto feet_text = number_before_mark(side, QLatin1Char('\''));
    const auto inch_text = number_before_mark(side, QLatin1Char('"'));
    // Without any mark the number is in feet: the 40 in 1"=40 becomes 480 inches. With marks,
    // 1'-6" gives 1 * 12 + 6 = 18.
    if (!feet_text && !inch_text)
        return parse_imperial_number(side) * 12.0;
    const double feet = feet_text ? parse_imperial_number(*feet_text) : 0.0;
    const double inches = inch_text ? parse_imperial_number(*inch_text) : 0.0;
    return feet * 12.0 + inches;
}

ScaleRatioResult parse_imperial_scale_ratio(const QString& text)
{
    // Lower case comes first so that "FT" and "In" match the unit words replaced below.
    const QString lowered = unicode_lower(text.trimmed());
    if (lowered.isEmpty())
        return failure(QStringLiteral("Scale is required."));
    QString s = remove_blanks(lowered);
    const QString foot = QStringLiteral("'");
    const QString inch = QStringLiteral("\"");
    s.replace(QLatin1String("feet"), foot);
    s.replace(QLatin1String("foot"), foot);
    s.replace(QLatin1String("ft"), foot);
    // The longer words must be replaced before the shorter ones they contain: replacing "in" first
    // would leave "ches" behind from "inches".
    s.replace(QLatin1String("inches"), inch);
    s.replace(QLatin1String("inch"), inch);
    s.replace(QLatin1String("in"), inch);
    // Curly quotes and prime signs become the plain marks, since number_before_mark looks for
    // those alone.
    s.replace(QChar(0x2019), foot);
    s.replace(QChar(0x2032), foot);
    s.replace(QChar(0x201C), inch);
    s.replace(QChar(0x201D), inch);
    s.replace(QChar(0x2033), inch);

    const bool has_equals = s.contains(QLatin1Char('='));
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    // A colon without an equals sign is a pure ratio of two bare numbers, so no foot or inch
    // conversion applies: "1:480" gives 480.
    if (colon >= 0 && !has_equals) {
        const auto paper = read_decimal(s.left(colon));
        const auto real = read_decimal(s.mid(colon + 1));
        if (!paper || !real)
            return failure(QStringLiteral("Scale must be like 1\"=40', 1/8\"=1'-0\", or 1:480."));
        if (*paper <= 0.0 || *real <= 0.0)
            return failure(kPositiveNumbers);
        return quotient(*real, *paper);
    }
    if (!has_equals) {
        const auto feet_per_inch = read_decimal(s);
        if (!feet_per_inch)
            return failure(QStringLiteral("Scale must be like 1\"=40', 1/8\"=1'-0\", or 40."));
        if (*feet_per_inch <= 0.0)
            return failure(kPositiveNumbers);
        // A bare number means real feet per paper inch, so "40" gives 40 * 12 = 480.
        return quotient(*feet_per_inch * 12.0, 1.0);
    }
    const qsizetype equals = s.indexOf(QLatin1Char('='));
    try {
        // Both sides are brought to inches before dividing: 1/8"=1'-0" gives 0.125 and 12, so the
        // ratio is 96.
        const double paper = parse_imperial_inches_text(s.left(equals));
        const double real = parse_imperial_real_inches_text(s.mid(equals + 1));
        // Written as negated comparisons so that NaN, which fails every comparison, is refused
        // too.
        if (!(paper > 0.0) || !(real > 0.0))
            return failure(kPositiveNumbers);
        return quotient(real, paper);
    } catch (const ScaleTextError& error) {
        return failure(error.message());
    }
}

// --- Applying a scale ------------------------------------------------------------------------

double scale_from_ratio(double ratio, double render_zoom)
{
    // A PDF has 72 points to the inch, so this is the size of one paper inch in the scene; that
    // inch covers ratio real inches. At zoom 2 and 1:100 the result is 144 / 2.54, about 56.69
    // scene units per metre.
    const double scene_units_per_inch = render_zoom * 72.0;
    const double metres_per_inch = ratio * METRES_PER_INCH;
    return scene_units_per_inch / metres_per_inch;
}

ScaleApplyResult apply_scale_ratio(double ratio, const QString& unit_system, double render_zoom)
{
    using Status = ScaleApplyResult::Status;
    // NaN must be caught first, because it would pass the <= 0 test below. It gets a status of its
    // own with no message, unlike a refusal.
    if (std::isnan(ratio))
        return {Status::Ignored, 0.0, QString()};
    if (ratio <= 0.0)
        return {Status::Refused, 0.0, QStringLiteral("Scale ratio must be positive.")};
    const double scale = scale_from_ratio(ratio, render_zoom);
    // An infinite ratio gives a scale of 0, and a tiny ratio can push the scale to infinity;
    // neither may be returned as applied.
    if (!std::isfinite(ratio) || !std::isfinite(scale) || scale <= 0.0)
        return {Status::Refused, 0.0, kOutOfRange};
    // Rounding affects the text only; the scale returned keeps its full precision.
    const QString status = QStringLiteral("Scale set by ratio 1:") + format_general(ratio, 6) +
                           QStringLiteral(" -> ") + format_fixed(displayed_scale(scale, unit_system), 3) +
                           QStringLiteral(" px/") + length_unit_label(unit_system);
    return {Status::Applied, scale, status};
}

double displayed_scale(double scale, const QString& unit_system)
{
    const double factor = length_factor(unit_system);
    // A display unit shorter than a metre holds fewer pixels: at 3.28084 units per metre, 100 px/m
    // shows as 30.48. A factor of 0 leaves the scale per metre and avoids dividing by zero.
    return factor != 0.0 ? scale / factor : scale;
}

QString scale_label_text(double scale, const QString& unit_system)
{
    // The negated test also sends NaN to "Not set".
    if (!(scale > 0.0))
        return QStringLiteral("Not set");
    return format_fixed(displayed_scale(scale, unit_system), 3) + QStringLiteral(" px/") +
           length_unit_label(unit_system);
}

// --- Two-point scale -------------------------------------------------------------------------

std::optional<QString> check_scale_points(const Point& first, const Point& second)
{
    // An empty result means the points can be used; a text is the reason for refusing them. The
    // negated comparison below also refuses points whose distance is NaN.
    const double distance = std::hypot(second.x - first.x, second.y - first.y);
    // Two presses on one spot would give a scale of 0, which reads as "not set".
    if (!(distance >= MIN_SCALE_POINT_DISTANCE))
        return QStringLiteral("The two scale points are too close together. Click two points farther apart.");
    return std::nullopt;
}

TwoPointScaleResult two_point_scale(const Point& first, const Point& second, std::optional<double> metres,
                                    const QString& unit_system)
{
    // The points are checked here again, so a caller need not have run check_scale_points before.
    if (auto refusal = check_scale_points(first, second))
        return {std::nullopt, *refusal};
    // A missing length is refused like a zero one, so the empty result of imperial_distance_metres
    // can be passed straight in.
    if (!metres || !std::isfinite(*metres) || *metres <= 0.0)
        return {std::nullopt, QStringLiteral("Scale must be a positive number.")};
    const double distance = std::hypot(second.x - first.x, second.y - first.y);
    // Scene units per metre: 500 units marked as 5 m give 100.
    const double scale = distance / *metres;
    if (!std::isfinite(scale) || scale <= 0.0)
        return {std::nullopt, kOutOfRange};
    const QString status = QStringLiteral("Scale set: ") + format_fixed(distance, 1) +
                           QStringLiteral("px = ") + format_length(*metres, unit_system) +
                           QStringLiteral(" -> ") + format_fixed(displayed_scale(scale, unit_system), 3) +
                           QStringLiteral(" px/") + length_unit_label(unit_system);
    return {scale, status};
}

const std::vector<std::pair<QString, double>>& imperial_fraction_choices()
{
    // Built on the first call and shared afterwards: "0" and then the sixteenths of an inch from
    // 1/16 to 15/16 in rising order.
    static const std::vector<std::pair<QString, double>> choices = [] {
        std::vector<std::pair<QString, double>> list{{QStringLiteral("0"), 0.0}};
        for (int sixteenths = 1; sixteenths < 16; ++sixteenths) {
            int numerator = sixteenths;
            int denominator = 16;
            // Halves both numbers until the numerator is odd, so 12/16 becomes 6/8 and then 3/4.
            // The numerator stays below 16, so the denominator never drops below 2.
            while (numerator % 2 == 0) {
                numerator /= 2;
                denominator /= 2;
            }
            list.emplace_back(QStringLiteral("%1/%2").arg(numerator).arg(denominator), sixteenths / 16.0);
        }
        return list;
    }();
    return choices;
}

std::optional<double> imperial_distance_metres(double feet, double inches, double fraction)
{
    // The fraction is in inches, as in imperial_fraction_choices: 5 ft, 6 in and 0.5 make 5 + 6.5
    // / 12, about 5.542 ft or 1.689 m.
    const double total_feet = feet + (inches + fraction) / 12.0;
    // Only the total is tested, so zero feet with some inches is accepted while all zeros give no
    // distance.
    if (!std::isfinite(total_feet) || total_feet <= 0.0)
        return std::nullopt;
    return total_feet * METRES_PER_FOOT;
}

} // namespace kelvoran
