#include "kelvoran/templates/layer_text_parser.h"

#include "kelvoran/base/text_format.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <cmath>
#include <deque>

namespace kelvoran {

namespace {

struct MaterialRow
{
    QStringList keywords;
    QString material;
};

// The order is part of the rule: the first row with a keyword inside the text wins, so the
// wood-based boards and wood framing stand before the general board row, and short keywords of an
// earlier row shadow later rows.
const std::vector<MaterialRow>& material_rows()
{
    static const std::vector<MaterialRow> rows = [] {
        auto row = [](std::initializer_list<const char*> keys, const char* material) {
            MaterialRow r;
            for (const char* key : keys)
                r.keywords.push_back(QString::fromUtf8(key));
            r.material = QString::fromUtf8(material);
            return r;
        };
        return std::vector<MaterialRow>{
            row({"pahtel", "viimistlus", "paint", "finish", "plaster", "skim coat"}, "Finish Coat"),
            row({"kipsplaat", "kips", "gypsum", "drywall", "plasterboard"}, "Gypsum Board"),
            row({"puitlaastplaat", "puitlaast"}, "OSB Board"),
            row({"puitsõrestik", "puitsorestik", "puitroovitus", "puitkarkass", "puitroov", "puitlatt"},
                "Wood Framing"),
            row({"osb", "fermocell", "plaat", "tuuletõke", "osb board", "plywood", "sheathing"}, "OSB Board"),
            row({"parkett", "parquet", "laminate"}, "Parkett"),
            row({"laudis", "voodrilaud", "cladding", "weatherboard", "siding"}, "Wood Cladding"),
            row({"vill", "insulation", "rockwool", "mineraalvill", "soojustus", "isolatsioon", "glass wool",
                 "rigid insulation", "xps", "eps", "pir", "foam board"},
                "Mineral Wool"),
            row({"aurutõke", "hermetiseeriv", "kile", "vapor", "vapor barrier", "vcl", "airtight"},
                "Vapor Barrier"),
            row({"protan", "katusekate", "katuse membraan", "roofing", "roof membrane", "waterproofing",
                 "torch-on"},
                "Roofing Membrane"),
            row({"metallkarkass", "steel stud", "steel frame", "metallroovitus", "roovitus", "profiil",
                 "stud", "track", "runner"},
                "Metal Framing"),
            row({"palksein", "olemasolev", "existing wall", "betoon", "raudbetoon", "concrete", "rc"},
                "Existing Substrate"),
            row({"betoon", "paneel", "concrete wall", "concrete slab", "rc wall"}, "Concrete Wall"),
            row({"betoonkivi", "sillutuskivi", "känniteeplaat", "kiviparkett", "kivikate", "paver",
                 "paving stone"},
                "Paver"),
            row({"lubjakivi", "limestone"}, "Crushed Stone Layer"),
            row({"killustik", "gravel", "crushed stone", "täitematerjal", "fraktsioon", "frk", "kruus",
                 "subbase", "aggregates"},
                "Crushed Stone Layer"),
            row({"alus", "aluskiht", "aluspind", "paigalduskiht", "tihendatud aluspinnas", "base layer",
                 "subgrade", "prepared subgrade"},
                "Base Layer"),
            row({"täide", "tagasitäide", "tagastäide", "backfill", "fill", "täitepinnas", "engineered fill"},
                "Backfill"),
            row({"liiv", "sand", "keskliiv", "bedding", "sand bed"}, "Sand Layer"),
            row({"geotekstiil", "geotextile", "geovill", "geofabric", "separator fabric"}, "Geotextile"),
            row({"muld", "kasvumuld", "topsoil", "soil"}, "Topsoil"),
            row({"asfalt", "asphalt", "bituminous"}, "Asphalt Layer"),
            row({"tuulutusriba", "vent", "tuulutus", "õhuvahe", "vent strip", "air gap"}, "Vent Strip"),
            row({"vooder", "cladding"}, "Wood Cladding"),
        };
    }();
    return rows;
}

// The patterns read at most this much of a segment: a layer line is a few dozen characters, and a
// bound keeps every search linear on junk such as a megabyte of digits.
constexpr qsizetype kScanLength = 2000;

QRegularExpression pattern(const char* text)
{
    return QRegularExpression(QString::fromUtf8(text), QRegularExpression::CaseInsensitiveOption |
                                                           QRegularExpression::UseUnicodePropertiesOption);
}

struct Patterns
{
    QRegularExpression range_mm = pattern(R"((\d+(?:[.,]\d+)?)[ \t]*[-–][ \t]*(\d+(?:[.,]\d+)?)[ \t]*mm)");
    QRegularExpression range_cm = pattern(R"((\d+(?:[.,]\d+)?)[ \t]*[-–][ \t]*(\d+(?:[.,]\d+)?)[ \t]*cm)");
    QRegularExpression single_mm = pattern(R"((\d+(?:[.,]\d+)?)[ \t]*mm)");
    QRegularExpression single_cm = pattern(R"((\d+(?:[.,]\d+)?)[ \t]*cm)");
    QRegularExpression layer_count = pattern(R"((\d+)[ \t]*x)");
    // A spacing keyword is a word of its own ("sammas" is a column, not a step); the bare "k" counts
    // only right before its number ("k600"), never as the first letter of "Kipsplaat".
    QRegularExpression step =
        pattern(R"((?:(?<![\p{L}\d])(?:samm|c/c)(?!\p{L})[ \t]*|@[ \t]*|(?<![\p{L}\d])k(?=\d))(\d+))");
    QRegularExpression frame_code = pattern(R"((CW|UW|C)(\d+))");
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

std::optional<double> range_mean(const QRegularExpression& re, const QString& text)
{
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto a = read_decimal_number(m.captured(1));
    const auto b = read_decimal_number(m.captured(2));
    if (!a || !b)
        return std::nullopt;
    const double mean = (*a + *b) / 2.0;
    return std::isfinite(mean) ? std::optional<double>(mean) : std::nullopt;
}

std::optional<double> single(const QRegularExpression& re, const QString& text)
{
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? read_decimal_number(m.captured(1)) : std::nullopt;
}

std::optional<double> times_ten(std::optional<double> value)
{
    if (!value || !std::isfinite(*value * 10.0))
        return std::nullopt;
    return *value * 10.0;
}

bool has_dash(const QString& text)
{
    return text.contains(QLatin1Char('-')) || text.contains(QChar(0x2013));
}

// `lowered` is the text in lower case; each pattern runs only where its unit and dash can be.
std::optional<double> thickness_of(const QString& text, const QString& lowered)
{
    const Patterns& p = patterns();
    const bool mm = lowered.contains(u"mm");
    const bool cm = lowered.contains(u"cm");
    const bool dash = has_dash(text);
    if (mm && dash) {
        if (auto value = range_mean(p.range_mm, text))
            return value;
    }
    if (cm && dash) {
        if (auto value = times_ten(range_mean(p.range_cm, text)))
            return value;
    }
    if (mm) {
        if (auto value = single(p.single_mm, text))
            return value;
    }
    return cm ? times_ten(single(p.single_cm, text)) : std::nullopt;
}

// The length of the decimal digit (any script's, as the patterns' \d) at `at`; 0 for none.
qsizetype digit_length(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return 0;
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::isDigit(QChar::surrogateToUcs4(c, text[at + 1])) ? 2 : 0;
    return c.isDigit() ? 1 : 0;
}

// Whether the step pattern can match at all: a spacing word, an "@", or a "k" right before a digit.
// The pattern ignores case as Unicode does, where the long s "ſ" is an "s".
bool may_have_spacing(const QString& lowered)
{
    if (lowered.contains(QLatin1Char('@')) || lowered.contains(u"samm") || lowered.contains(u"c/c") ||
        lowered.contains(QChar(0x017F)))
        return true;
    for (qsizetype at = lowered.indexOf(QLatin1Char('k')); at >= 0;
         at = lowered.indexOf(QLatin1Char('k'), at + 1)) {
        if (digit_length(lowered, at + 1) > 0)
            return true;
    }
    return false;
}

// The length of a leading item number ("1. ", "2) " is none): digits, blanks, one of - . : " » «
// not followed by a digit ("12.5 mm" is a thickness), blanks.
qsizetype item_number_length(QStringView text)
{
    qsizetype i = 0;
    while (const qsizetype n = digit_length(text, i))
        i += n;
    if (i == 0)
        return 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    if (i >= text.size() || !QStringView(u"-.:\"»«").contains(text[i]))
        return 0;
    ++i;
    if (digit_length(text, i) > 0)
        return 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    return i;
}

// The text with every spacing ("c/c 600 mm", "k600") masked, so that a spacing never reads as a
// thickness; the mask is no blank, so the numbers on either side of it stay apart.
QString without_spacings(const QString& text)
{
    QString masked = text;
    QRegularExpressionMatchIterator it = patterns().step.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        for (qsizetype i = m.capturedStart(0); i < m.capturedEnd(0); ++i)
            masked[i] = QLatin1Char('_');
    }
    return masked;
}

// A line of a thickness alone ("200 mm", "10-15 cm"): only digits, ".", ",", blanks, dashes, "c"
// and "m", with a thickness among them.
bool is_thickness_line(QStringView line)
{
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'0' && u <= u'9') || u == u'.' || u == u',' || u == u'-' || u == 0x2013 ||
                             u == u'c' || u == u'm' || u == u'C' || u == u'M' || c.isSpace();
        if (!allowed)
            return false;
    }
    const Patterns& p = patterns();
    const QString text = line.toString();
    return p.single_mm.match(text).hasMatch() || p.single_cm.match(text).hasMatch();
}

bool is_letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= 0x00C0 && u <= 0x024F);
}

bool starts_with_letter(QStringView segment)
{
    if (segment.isEmpty())
        return false;
    if (segment.front() == QLatin1Char('('))
        return segment.size() > 1 && is_letter(segment.at(1));
    return is_letter(segment.front());
}

QStringView trim_segment(QStringView segment)
{
    auto strip = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('-') || c == QChar(0x2022);
    };
    qsizetype begin = 0;
    qsizetype end = segment.size();
    while (begin < end && strip(segment.at(begin)))
        ++begin;
    while (end > begin && strip(segment.at(end - 1)))
        --end;
    return segment.sliced(begin, end - begin);
}

// The keywords by their first character, each with its row: one walk over the text finds every row
// that has a keyword in it, where a search per keyword would walk the text some 150 times.
class KeywordIndex
{
public:
    KeywordIndex()
    {
        const std::vector<MaterialRow>& rows = material_rows();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (const QString& keyword : rows[r].keywords)
                bucket(keyword.front()).push_back({keyword, static_cast<int>(r)});
        }
    }

    // The first row, in table order, with a keyword inside the lower-cased text; -1 when there is
    // none. An ASCII text may come as it is (`ascii_fold`): lowering it is folding A-Z.
    int first_row(QStringView text, bool ascii_fold = false) const
    {
        const auto fold = [ascii_fold](QChar c) {
            return ascii_fold && c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + 32) : c;
        };
        int best = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const std::vector<Entry>* entries = find(fold(text[i]));
            if (entries == nullptr)
                continue;
            const QStringView rest = text.sliced(i);
            for (const Entry& entry : *entries) {
                if ((best >= 0 && entry.row >= best) || rest.size() < entry.keyword.size())
                    continue;
                qsizetype k = 1;
                while (k < entry.keyword.size() && fold(rest[k]) == entry.keyword[k])
                    ++k;
                if (k == entry.keyword.size())
                    best = entry.row;
            }
            if (best == 0)
                break;
        }
        return best;
    }

private:
    struct Entry
    {
        QString keyword;
        int row;
    };

    std::vector<Entry>& bucket(QChar c)
    {
        if (c.unicode() < ascii_.size())
            return ascii_[c.unicode()];
        for (auto& [first, entries] : other_) {
            if (first == c)
                return entries;
        }
        return other_.emplace_back(c, std::vector<Entry>()).second;
    }

    const std::vector<Entry>* find(QChar c) const
    {
        if (c.unicode() < ascii_.size())
            return ascii_[c.unicode()].empty() ? nullptr : &ascii_[c.unicode()];
        for (const auto& [first, entries] : other_) {
            if (first == c)
                return &entries;
        }
        return nullptr;
    }

    std::array<std::vector<Entry>, 128> ascii_;
    std::vector<std::pair<QChar, std::vector<Entry>>> other_;
};

const KeywordIndex& keyword_index()
{
    static const KeywordIndex index;
    return index;
}

QString material_of_row(int row)
{
    return row < 0 ? QString() : material_rows()[static_cast<std::size_t>(row)].material;
}

// The material of a text not yet lowered.
QString material_of(QStringView text)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? material_of_row(keyword_index().first_row(text, true))
                 : WallLayerParser::material_name(text.toString().toLower());
}

std::optional<LayerInfo> parse_segment(QStringView view)
{
    if (view.startsWith(QLatin1Char('(')) && view.endsWith(QLatin1Char(')')))
        return std::nullopt;
    // Most segments a page gives are words of no material: those are passed over before anything
    // is copied or lowered.
    const QString material = material_of(view.left(kScanLength));
    if (material.isEmpty() && starts_with_letter(view))
        return std::nullopt;
    const QString segment = view.toString();
    const QString scan = segment.left(kScanLength);
    const QString lowered = scan.toLower();

    const Patterns& p = patterns();
    LayerInfo layer;
    layer.raw_text = segment;
    if (!material.isEmpty()) {
        layer.name = material;
    } else if (const QRegularExpressionMatch code = p.frame_code.match(scan); code.hasMatch()) {
        layer.name = QStringLiteral("Metal Framing ") + code.captured(0).toUpper();
    } else {
        layer.name = segment;
    }
    if (lowered.contains(QLatin1Char('x'))) {
        if (const QRegularExpressionMatch count = p.layer_count.match(scan); count.hasMatch()) {
            bool ok = false;
            const int n = count.captured(1).toInt(&ok);
            layer.layers = ok && n > 0 ? n : 1;
        }
    }
    if (may_have_spacing(lowered)) {
        layer.thickness_mm = thickness_of(without_spacings(scan), lowered);
        layer.step_mm = single(p.step, scan);
    } else {
        layer.thickness_mm = thickness_of(scan, lowered);
    }
    return layer;
}

} // namespace

QString WallLayerParser::material_name(const QString& lowered)
{
    return material_of_row(keyword_index().first_row(lowered));
}

std::vector<LayerInfo> WallLayerParser::parse_layers(const QString& text) const
{
    std::vector<LayerInfo> layers;
    if (text.isEmpty())
        return layers;
    // Lines stay views of the text; only a line joined with the thickness line after it is a text
    // of its own, kept in `joined`.
    std::vector<QStringView> lines;
    std::deque<QString> joined;
    for (const QStringView piece : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView line = piece.trimmed();
        if (line.isEmpty())
            continue;
        const bool thickness_alone = line.size() <= kScanLength && is_thickness_line(line);
        if (thickness_alone && !lines.empty()) {
            // A line already joined grows in place: a long run of thickness lines stays linear.
            const bool own = !joined.empty() && lines.back().data() == joined.back().constData() &&
                             lines.back().size() == joined.back().size();
            if (!own)
                joined.push_back(lines.back().toString());
            joined.back() += QLatin1Char(' ');
            joined.back() += line;
            lines.back() = joined.back();
        } else {
            lines.push_back(line);
        }
    }
    for (const QStringView line : lines) {
        qsizetype begin = 0;
        while (begin <= line.size()) {
            qsizetype end = begin;
            while (end < line.size() && line.at(end) != QLatin1Char('+') && line.at(end) != QLatin1Char(';'))
                ++end;
            const QStringView segment = trim_segment(line.mid(begin, end - begin).trimmed());
            begin = end + 1;
            if (segment.isEmpty())
                continue;
            if (auto layer = parse_segment(segment))
                layers.push_back(std::move(*layer));
        }
    }
    return layers;
}

namespace {

bool contains_any(const QString& lowered, std::initializer_list<QStringView> words)
{
    for (const QStringView word : words) {
        if (lowered.contains(word))
            return true;
    }
    return false;
}

SubComponent row(const QString& name, const char* unit, const char* method, const char* klass = "")
{
    SubComponent sub;
    sub.name = name;
    sub.unit = QString::fromLatin1(unit);
    sub.calculation_method = QString::fromLatin1(method);
    sub.evs_class = QString::fromLatin1(klass);
    return sub;
}

SubComponent thickness_row(const QString& name, const LayerInfo& layer, const char* klass, double fallback_m)
{
    SubComponent sub = row(name, "m3", "area*thickness", klass);
    const bool measured = layer.thickness_mm && *layer.thickness_mm > 0.0;
    sub.parameters[QStringLiteral("thickness")] = measured ? *layer.thickness_mm / 1000.0 : fallback_m;
    return sub;
}

} // namespace

std::vector<SubComponent> SubComponentBuilder::build_layer(const LayerInfo& layer) const
{
    const QString lower = layer.name.toLower();
    QString raw = layer.raw_text.trimmed();
    if (raw.isEmpty())
        raw = layer.name;
    const QString text = raw.mid(item_number_length(raw));

    if (contains_any(lower, {u"gypsum", u"kips"})) {
        SubComponent sub = row(text, "m2", "area * layers");
        sub.parameters[QStringLiteral("layers")] = layer.layers;
        return {sub};
    }
    if (contains_any(lower, {u"wool", u"vill", u"insulation"}))
        return {row(text, "m2", "area")};
    if (lower.contains(QLatin1String("metal framing"))) {
        SubComponent studs = row(raw, "m", "length / step");
        const bool spaced = layer.step_mm && *layer.step_mm > 0.0;
        studs.parameters[QStringLiteral("step")] = spaced ? *layer.step_mm / 1000.0 : 0.6;
        SubComponent plates = row(raw + QStringLiteral(" top/bottom plates"), "m", "length*2");
        return {studs, plates};
    }
    if (contains_any(lower, {u"osb", u"board"}))
        return {row(text, "m2", "area")};
    if (contains_any(lower, {u"sand", u"liiv", u"bedding", u"keskliiv", u"base layer"}))
        return {thickness_row(text, layer, "172", 0.1)};
    if (contains_any(lower, {u"crushed stone", u"gravel", u"killustik", u"kruus", u"fraktsioon"}))
        return {thickness_row(text, layer, "172", 0.1)};
    if (contains_any(lower, {u"backfill", u"täide", u"tagasitäide"}))
        return {thickness_row(text, layer, "172", 0.1)};
    if (contains_any(lower, {u"geotextile", u"geotekstiil"}))
        return {row(text, "m2", "area", "172")};
    if (contains_any(lower, {u"asphalt", u"asfalt"}))
        return {thickness_row(text, layer, "173", 0.05)};
    if (contains_any(lower, {u"paver", u"kivi", u"känniteeplaat", u"sillutuskivi"}))
        return {row(text, "m2", "area", "174")};
    if (contains_any(lower, {u"topsoil", u"muld"}))
        return {thickness_row(text, layer, "172", 0.1)};
    return {row(raw, "m2", "area")};
}

std::vector<SubComponent> SubComponentBuilder::build(const std::vector<LayerInfo>& layers) const
{
    std::vector<SubComponent> rows;
    for (const LayerInfo& layer : layers) {
        for (SubComponent& sub : build_layer(layer))
            rows.push_back(std::move(sub));
    }
    return rows;
}

} // namespace kelvoran
