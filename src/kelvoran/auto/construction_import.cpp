/*
 * Turns the words read from a construction table on a PDF page into construction template rows.
 * Code-like words mark the columns: their centres are cleaned of repeats, the midpoints between
 * them become column borders, and each column's words are joined into text lines. A callback makes
 * a template from each column's code and lines; the line parser here finds the name and the layers
 * and asks the services it is given for thicknesses, steps, units and classification. A finished
 * row can then be summarised for review, rewritten from the reviewer's edits and appended to the
 * list of construction types. Apart from constants built on first use, nothing is kept between
 * calls.
 */
#include "kelvoran/auto/construction_import.h"

#include "kelvoran/base/text_format.h"

#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_vocabulary.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>

namespace kelvoran {

namespace {

// With Unicode properties on, \w and \b treat Õ or Ä as word characters. Without it a word
// boundary would fall inside "PÕ", and the lookarounds of the spacing expression would take an
// Estonian letter for a gap between words.
constexpr auto kPatternOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

const QString& estonian_letters()
{
    static const QString letters = QString::fromUtf8("ÕÄÖÜõäöü");
    return letters;
}

bool is_ascii_letter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool is_ascii_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool is_code_letter(QChar c)
{
    return is_ascii_letter(c) || estonian_letters().contains(c);
}

// Digits, ASCII letters and the four Estonian vowels, plus the given extra characters.
QString keep_code_characters(const QString& text, const QString& extra = {})
{
    // Blanks, dots and other signs vanish, so "VS 01." becomes "VS01". With "_-" as the extra
    // characters "VS-01" keeps its hyphen; without them it too becomes "VS01".
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (is_ascii_digit(c) || is_code_letter(c) || extra.contains(c))
            out += c;
    }
    return out;
}

// The spacing expression. The spacing words count only as whole words, and "k" only right before
// its number: the "K" of "Kipsplaat 12,5 mm" and the "cc" inside a longer word are no spacings.
const QRegularExpression& step_pattern()
{
    // Group 1 is the number, group 2 its unit, which may be absent. Up to 24 characters other than
    // digits and line breaks may stand between the spacing word and the number. The closing \b
    // refuses a number that runs on into other letters, as in "k600x".
    static const QRegularExpression pattern(
        QString::fromUtf8(
            "(?:(?<![\\w/])(?:samm|step|jaotus|vahe|c/c|cc)(?![\\w/])\\s*(?:[:=]|max|maks|kuni|"
            "≤|<=)?\\s*[^\\d\\n\\r]{0,24}?\\s*|(?<![\\w/])k(?=\\d))(\\d+(?:[,.]\\d+)?)\\s*(mm|cm|m)?\\b"),
        kPatternOptions);
    return pattern;
}

const QRegularExpression& preferred_code_pattern()
{
    // The whole word has to match, since the pattern is anchored at both ends: a known prefix, an
    // optional separator, one to three digits and at most one letter, as in "VS-01" or "KVS12A".
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(
            QString::fromUtf8("\\b(?:VS|KVS|SV|PV|VL|KL|PÕ|PO|LA|KAT|AK|UK)\\s*[-_]?\\s*\\d{1,3}[A-Z]?\\b")),
        kPatternOptions);
    return pattern;
}

const QRegularExpression& general_code_pattern()
{
    // The letters are optional here, so a bare "200" matches too; the caller has to ask for a
    // letter as well. No separator is admitted, so "A-12" does not match.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QString::fromUtf8(
                                                "\\b(?:[A-ZÕÄÖÜ]{1,5})?\\d{1,3}[A-Z]?\\d{0,3}\\b")),
                                            kPatternOptions);
    return pattern;
}

// A number or one letter, then "." or ")", then blanks: the marker of a numbered layer line.
const QRegularExpression& layer_start_pattern()
{
    static const QRegularExpression pattern(QString::fromUtf8("^\\s*(?:\\d+|[A-Za-zÕÄÖÜõäöü])[.)]\\s+"),
                                            kPatternOptions);
    return pattern;
}

// The marker removed from a layer text. Its separator is never followed by a digit, so the "12." of
// "12.5 mm kipsplaat" stays part of the figure.
const QRegularExpression& layer_marker_pattern()
{
    static const QRegularExpression pattern(QString::fromUtf8("^(?:\\d+|[A-Za-zÕÄÖÜõäöü])[.)](?!\\d)\\s*"),
                                            kPatternOptions);
    return pattern;
}

const QRegularExpression& numbered_line_pattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*\\d+[.)]\\s"), kPatternOptions);
    return pattern;
}

const QRegularExpression& millimetre_figure_pattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\d+(?:[,.]\\d+)?\\s*mm\\b"), kPatternOptions);
    return pattern;
}

double finite_or(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// One hit among the four tests is enough. Only number markers count here: a line such as "a)
// Kipsplaat" needs one of the two words or a millimetre figure, although the merging step later
// does accept "a)" as the start of a layer.
bool is_layer_line(const QString& line)
{
    const QString lower = line.toLower();
    return lower.contains(QLatin1String("konstruktsioon")) || lower.contains(QLatin1String("viimistlus")) ||
           numbered_line_pattern().match(line).hasMatch() ||
           millimetre_figure_pattern().match(line).hasMatch();
}

// Blanks go first because the marker is looked for only at the very start. Then one marker is
// removed, and at last the blanks, hyphens and semicolons at both ends: "1. - Kipsplaat;" becomes
// "Kipsplaat".
QString trim_layer_text(QString text)
{
    text = text.trimmed();
    text.remove(layer_marker_pattern());
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto edge = [](QChar c) { return c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char(';'); };
    while (start < end && edge(text[start]))
        ++start;
    while (end > start && edge(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// A plain substring test that minds the case, so callers pass lower-cased text. A word also counts
// when it is part of a longer one.
bool contains_any(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.contains(QString::fromUtf8(word)))
            return true;
    }
    return false;
}

QString text_or(const QString& value, const QString& fallback)
{
    return value.isEmpty() ? fallback : value;
}

} // namespace

// Returns millimetres from the first figure that stands directly before "mm": "2x12.5 mm" gives
// 12.5. Only a dot is read as the decimal sign, so "12,5 mm" would give 5; a caller with comma
// figures has to replace the commas first.
std::optional<double> extract_thickness_from_name(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*mm"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    // A run of digits too long for a double is no thickness anyone drew.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Returns metres. A number without a unit is taken as millimetres, so "k600" gives 600 / 1000 =
// 0.6, and "samm 60 cm" gives 60 / 100 = 0.6 as well.
std::optional<double> extract_step_m_from_text(const QString& text)
{
    const QRegularExpressionMatch match = step_pattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<double> number = read_decimal_number(match.captured(1));
    if (!number)
        return std::nullopt;
    const QString unit = match.captured(2).toLower();
    double divisor = 1000.0;
    if (unit == QLatin1String("m"))
        divisor = 1.0;
    else if (unit == QLatin1String("cm"))
        divisor = 100.0;
    const double metres = *number / divisor;
    // Written as a negation so that a value that is no number fails too, along with zero. A step
    // handed back is therefore finite and above zero.
    if (!(metres > 0.0) || !std::isfinite(metres))
        return std::nullopt;
    return metres;
}

// Cuts out the first spacing only, so that its figure is not mistaken for a thickness: "Karkass
// 150 mm samm 600 mm" keeps just the 150 mm. The blank put in its place stops the texts on both
// sides from growing together.
QString text_without_step(const QString& text)
{
    const QRegularExpressionMatch match = step_pattern().match(text);
    if (!match.hasMatch())
        return text;
    return text.left(match.capturedStart(0)) + QLatin1Char(' ') + text.mid(match.capturedEnd(0));
}

// ---- From words to columns ------------------------------------------------------------------------

QStringList auto_construction_lines_from_words(const std::vector<PdfWord>& words)
{
    // The key is the top of the word in steps of 4 units: tops of 99 and 101 both give 25, while
    // 103 gives 26. The map hands the lines back by rising key. It holds pointers into the given
    // words, which stay untouched during the call.
    std::map<double, std::vector<const PdfWord*>> by_line;
    for (const PdfWord& word : words) {
        // nearbyint rounds halves to even under the default rounding mode.
        double key = std::nearbyint(word.y0 / 4.0);
        if (!std::isfinite(key))
            key = 0.0;
        by_line[key + 0.0].push_back(&word);
    }
    QStringList lines;
    constexpr double kNowhere = -std::numeric_limits<double>::infinity();
    for (auto& [key, line_words] : by_line) {
        std::stable_sort(line_words.begin(), line_words.end(), [](const PdfWord* a, const PdfWord* b) {
            // A word without a position goes first rather than breaking the order of the others.
            return finite_or(a->x0, kNowhere) < finite_or(b->x0, kNowhere);
        });
        QStringList texts;
        for (const PdfWord* word : line_words) {
            const QString text = word->text.trimmed();
            if (!text.isEmpty())
                texts.push_back(text);
        }
        const QString line = texts.join(QLatin1Char(' ')).simplified();
        if (!line.isEmpty())
            lines.push_back(line);
    }
    return lines;
}

// Works in two passes. Words with a known prefix win outright; only when there are none at all are
// general codes considered, so a stray "12A" opens no column beside a "VS01".
std::vector<CodeCandidate> auto_construction_code_candidates_from_words(const std::vector<PdfWord>& words)
{
    const QString separators = QStringLiteral("_-");
    // Separators are kept for matching but dropped from the code itself, so "VS-01" and "vs_01"
    // both become "VS01" and the later removal of repeats sees them as one code.
    const auto code_of = [](QString cleaned) {
        cleaned = cleaned.toUpper();
        cleaned.remove(QLatin1Char('_'));
        cleaned.remove(QLatin1Char('-'));
        return cleaned;
    };
    std::vector<std::pair<const PdfWord*, QString>> cleaned_words;
    for (const PdfWord& word : words) {
        if (word.text.trimmed().isEmpty())
            continue;
        const double center = (word.x0 + word.x1) / 2.0;
        if (!std::isfinite(center))
            continue;
        cleaned_words.emplace_back(&word, keep_code_characters(word.text, separators));
    }
    std::vector<CodeCandidate> found;
    for (const auto& [word, cleaned] : cleaned_words) {
        if (preferred_code_pattern().match(cleaned).hasMatch())
            found.push_back({(word->x0 + word->x1) / 2.0, code_of(cleaned)});
    }
    if (!found.empty())
        return found;
    for (const auto& [word, cleaned] : cleaned_words) {
        if (!general_code_pattern().match(cleaned).hasMatch())
            continue;
        // A plain number also fits the general pattern; asking for a letter keeps dimensions such
        // as "200" from becoming codes.
        const bool letter = std::any_of(cleaned.begin(), cleaned.end(), is_code_letter);
        const bool digit = std::any_of(cleaned.begin(), cleaned.end(), is_ascii_digit);
        if (letter && digit)
            found.push_back({(word->x0 + word->x1) / 2.0, code_of(cleaned)});
    }
    return found;
}

std::vector<CodeCandidate> dedupe_auto_construction_code_candidates(std::vector<CodeCandidate> candidates,
                                                                    double min_x_gap)
{
    // A centre that is no finite number has no place in the order of the columns.
    std::erase_if(candidates, [](const CodeCandidate& c) { return !std::isfinite(c.center_x); });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const CodeCandidate& a, const CodeCandidate& b) { return a.center_x < b.center_x; });
    // Going from left to right, the leftmost of close or equal codes stays. The gap is measured to
    // kept candidates only: with a gap of 20 and different codes at 100, 110 and 125, the one at
    // 110 is dropped and the one at 125 stays, being 25 from the one at 100. The result rises in
    // x, as the column bounds need.
    std::vector<CodeCandidate> kept;
    for (CodeCandidate& candidate : candidates) {
        const bool taken = std::any_of(kept.begin(), kept.end(), [&](const CodeCandidate& k) {
            return std::abs(k.center_x - candidate.center_x) < min_x_gap || k.code == candidate.code;
        });
        if (!taken)
            kept.push_back(std::move(candidate));
    }
    return kept;
}

// The centres have to be in rising order. Neighbouring columns meet halfway between their centres:
// with left 0, right 300 and centres 50, 150 and 250 the columns are 0 to 100, 100 to 200 and 200
// to 300. A single centre gets the whole width, and no centres give no columns.
std::vector<std::pair<double, double>> auto_construction_column_bounds(double left, double right,
                                                                       const std::vector<double>& centers)
{
    std::vector<std::pair<double, double>> bounds;
    bounds.reserve(centers.size());
    for (std::size_t i = 0; i < centers.size(); ++i) {
        const double from = i == 0 ? left : (centers[i - 1] + centers[i]) / 2.0;
        const double to = i + 1 == centers.size() ? right : (centers[i] + centers[i + 1]) / 2.0;
        bounds.emplace_back(from, to);
    }
    return bounds;
}

std::vector<Json> auto_construction_templates_from_words(const std::vector<PdfWord>& words, double left,
                                                         double right,
                                                         const AutoTemplateFromLines& template_from_lines)
{
    const std::vector<CodeCandidate> codes =
        dedupe_auto_construction_code_candidates(auto_construction_code_candidates_from_words(words));
    if (codes.empty() || !template_from_lines)
        return {};
    std::vector<double> centers;
    for (const CodeCandidate& code : codes)
        centers.push_back(code.center_x);
    // The bounds come back one per centre in the same order, so the same index serves for the code
    // and its column below.
    const auto bounds = auto_construction_column_bounds(left, right, centers);
    std::vector<Json> templates;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const auto [from, to] = bounds[i];
        std::vector<PdfWord> column;
        // A word is placed by its centre, not its edges, so one that reaches over a border still
        // goes whole to one side. A centre outside left to right, or one that is no number, fails
        // the comparison and lands in no column.
        for (const PdfWord& word : words) {
            const double center = (word.x0 + word.x1) / 2.0;
            // A word right on a midpoint belongs to both columns.
            if (center >= from && center <= to)
                column.push_back(word);
        }
        const QStringList lines = auto_construction_lines_from_words(column);
        if (lines.isEmpty())
            continue;
        std::optional<Json> made = template_from_lines(codes[i].code, lines);
        // The callback may turn a column down; a missing, null or empty result leaves no gap in
        // the list.
        if (made && !made->is_null() && !made->empty())
            templates.push_back(std::move(*made));
    }
    return templates;
}

// ---- From a column to a template ------------------------------------------------------------------

QStringList merge_auto_construction_layer_lines(const QStringList& lines)
{
    // A line without a marker continues the layer before it: "1. Kipsplaat", "12.5 mm", "2. Vill
    // 100 mm" become two layers, the first "1. Kipsplaat 12.5 mm". The "12." of the figure starts
    // no layer because no blank follows it. The first line opens a layer with or without a marker,
    // so a column without markers ends up as one layer.
    QStringList layers;
    for (const QString& raw : lines) {
        const QString line = raw.simplified();
        if (line.isEmpty())
            continue;
        if (layers.isEmpty() || layer_start_pattern().match(line).hasMatch())
            layers.push_back(line);
        else
            layers.back() += QLatin1Char(' ') + line;
    }
    return layers;
}

std::optional<Json> auto_construction_template_from_lines(const QString& raw_code, const QStringList& lines,
                                                          const AutoTemplateServices& services)
{
    const QString code = raw_code.trimmed().toUpper();
    if (code.isEmpty())
        return std::nullopt;
    const auto unit_for = [&services](const QString& type) {
        return services.default_unit_for_type ? services.default_unit_for_type(type) : QString();
    };

    // The lines are compared with their signs and blanks removed, so the hyphen has to leave the
    // code as well: "VS-01" is then found in "Tähis: VS 01". The first line that contains it
    // counts as the code line.
    QString code_key = code;
    code_key.remove(QLatin1Char('-'));
    qsizetype code_line = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (keep_code_characters(lines[i]).toUpper().contains(code_key)) {
            code_line = i;
            break;
        }
    }

    // The name stands above the code, or on its line when the code comes first.
    const qsizetype name_end = code_line >= 0 ? std::max<qsizetype>(code_line, 1) : 4;
    QString name;
    for (qsizetype i = 0; i < std::min(name_end, lines.size()); ++i) {
        const QString line = lines[i].trimmed();
        const QString upper = line.toUpper();
        // Lines of five characters or fewer and those that begin with a table heading are passed
        // over. When no line qualifies, the code serves as the name.
        if (line.size() > 5 && !upper.startsWith(QLatin1String("NIMETUS")) &&
            !upper.startsWith(QString::fromUtf8("TÄHIS")) && !upper.startsWith(QLatin1String("TAHIS"))) {
            name = line;
            break;
        }
    }
    if (name.isEmpty())
        name = code;

    QStringList layer_lines;
    // Without a code line the index is -1, so the search starts at the very first line.
    for (qsizetype i = code_line + 1; i < lines.size(); ++i) {
        if (is_layer_line(lines[i]))
            layer_lines.push_back(lines[i]);
    }
    // Every line below the code with a millimetre figure would already have been taken, so this
    // second search can only add lines on or above the code line.
    if (layer_lines.isEmpty()) {
        for (const QString& line : lines) {
            if (millimetre_figure_pattern().match(line).hasMatch())
                layer_lines.push_back(line);
        }
    }

    Json subcomponents = Json::array();
    QStringList taken;
    for (const QString& layer : merge_auto_construction_layer_lines(layer_lines)) {
        const QString text = trim_layer_text(layer);
        const QString lower = text.toLower();
        // Layers that differ only in case count once, the first one staying. The comparison uses
        // the trimmed text, so different markers do not make two layers different.
        if (text.isEmpty() || taken.contains(lower))
            continue;
        taken.push_back(lower);

        QString method = QStringLiteral("area");
        QString unit = unit_for(QStringLiteral("Area"));
        Json parameters = Json::object();
        // The spacing has to go before the thickness is read, or "samm 600 mm" would make a layer
        // 0.6 m thick. The commas become dots because the thickness reader above knows only dots.
        QString thickness_text = text_without_step(text);
        thickness_text.replace(QLatin1Char(','), QLatin1Char('.'));
        const std::optional<double> thickness = services.extract_thickness_from_name
                                                    ? services.extract_thickness_from_name(thickness_text)
                                                    : std::nullopt;
        // The figure is in millimetres and is stored in metres: 150 becomes 0.15. Zero counts as
        // no thickness, and the layer stays measured by area.
        if (thickness && *thickness != 0.0 && std::isfinite(*thickness)) {
            parameters["thickness"] = *thickness / 1000.0;
            method = QStringLiteral("area*thickness");
            unit = unit_for(QStringLiteral("Volume"));
        }
        // Opening words outrank the method chosen from the thickness, and no spacing is read for
        // such a layer. A thickness already found stays among the parameters.
        if (contains_any(lower, {"pale", "palede", "reveal"})) {
            method = QStringLiteral("opening reveal");
            unit = unit_for(QStringLiteral("Linear"));
        } else if (contains_any(lower, {"sillus", "lintel"})) {
            method = QStringLiteral("opening lintel");
            unit = unit_for(QStringLiteral("Linear"));
        } else if (contains_any(lower, {"aknalaud", "sill"})) {
            method = QStringLiteral("opening sill");
            unit = unit_for(QStringLiteral("Linear"));
        } else {
            const std::optional<double> step =
                services.extract_step_m_from_text ? services.extract_step_m_from_text(text) : std::nullopt;
            // A spacing also replaces the thickness method, though both figures are kept: "Karkass
            // 150 mm samm 600 mm" ends with thickness 0.15, step 0.6, the method "length / step"
            // and the unit "tk".
            if (step && *step > 0.0 && std::isfinite(*step)) {
                method = QStringLiteral("length / step");
                unit = QStringLiteral("tk");
                parameters["step"] = *step;
            }
        }
        Json row = Json::object();
        row["name"] = to_json(text);
        row["unit"] = to_json(unit);
        row["calculation_method"] = to_json(method);
        row["parameters"] = std::move(parameters);
        row["footprint_mode"] = "all";
        row["include_in_package"] = false;
        subcomponents.push_back(std::move(row));
    }

    // The code is part of the searched text, so "VS01" makes a wall even when the name says
    // nothing of one. Lower case is needed because the words compared are in lower case.
    const QString probe = (name + QLatin1Char(' ') + code).toLower();
    const QString tool =
        contains_any(probe, {"sein", "vs", "kvs", "wall"}) ? QStringLiteral("Wall") : QStringLiteral("Area");

    CodeMeta meta;
    if (services.code_meta_for_code) {
        try {
            meta = services.code_meta_for_code(code);
        } catch (...) {
            // A code the classification cannot place still makes a template.
            meta = CodeMeta{};
        }
    }

    Json row = Json::object();
    // Empty classification texts get a fallback, the code itself for the family, while the three
    // code fields further down are stored as they come, even when empty.
    row["category"] = to_json(text_or(meta.category, QStringLiteral("Auto")));
    row["group"] = to_json(text_or(meta.group, QStringLiteral("Auto generated")));
    row["family"] = to_json(text_or(meta.family, code));
    row["user_group"] = "Auto";
    row["auto_generated"] = true;
    row["source"] = "auto";
    row["standard"] = to_json(services.classification);
    row["category_code"] = to_json(meta.category_code);
    row["group_code"] = to_json(meta.group_code);
    row["family_code"] = to_json(meta.family_code);
    // The code is stored under three keys. The review step below rewrites all three together, and
    // a new place that changes the code has to do the same to keep them equal.
    row["standard_code"] = to_json(code);
    row["evs_class"] = to_json(code);
    row["evs_code"] = to_json(code);
    row["name"] = to_json(name);
    row["type"] = to_json(tool);
    row["unit"] = to_json(unit_for(tool));
    row["description"] = "Auto-generated from PDF construction table";
    row["subcomponents"] = std::move(subcomponents);
    return row;
}

// ---- Review and hand-over -------------------------------------------------------------------------

AutoConstructionReviewRow auto_construction_review_row(const Json& template_row)
{
    AutoConstructionReviewRow row;
    row.code = json_string(template_row, "standard_code");
    row.name = json_string(template_row, "name");
    row.tool = json_string(template_row, "type");
    const Json& subs = member(template_row, "subcomponents");
    // A row whose subcomponents are missing or no array counts as having no layers.
    row.sublayers = subs.is_array() ? static_cast<int>(subs.size()) : 0;
    return row;
}

// Compares without regard to case or outer blanks but returns the spelling of the option list, so
// what is typed in review never reaches the template as its type. Blank or unknown text gives
// none.
std::optional<QString> review_display_tool(const QString& text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    for (const QString& tool : TOOL_OPTIONS()) {
        if (tool.compare(wanted, Qt::CaseInsensitive) == 0)
            return tool;
    }
    return std::nullopt;
}

// Only the code, name, type and unit are replaced; the layers and the classification come through
// from the given row, and the layer count in the edit is not read. An unknown tool refuses the
// whole row instead of keeping the old type.
std::optional<Json>
reviewed_auto_construction_template(const Json& template_row, const AutoConstructionReviewRow& edit,
                                    const std::function<QString(const QString& type)>& default_unit_for_type)
{
    const std::optional<QString> tool = review_display_tool(edit.tool);
    if (!tool)
        return std::nullopt;
    Json row = template_row.is_object() ? template_row : Json::object();
    const Json code = to_json(edit.code.trimmed());
    row["standard_code"] = code;
    row["evs_class"] = code;
    row["evs_code"] = code;
    row["name"] = to_json(edit.name.trimmed());
    row["type"] = to_json(*tool);
    // The unit is asked for again because it depends on the tool, which the review may have
    // changed.
    row["unit"] = to_json(default_unit_for_type ? default_unit_for_type(*tool) : QString());
    return row;
}

// The new rows are normalised twice: once alone, only to count what is left of them, and once
// behind the existing entries, so those pass through normalising again too. The returned number is
// the first count, not the growth of the list.
int append_auto_construction_templates(std::vector<Json>& construction_types, const std::vector<Json>& rows)
{
    const std::vector<Json> kept = normalize_construction_types(rows);
    // The joined list is built in a copy, so the caller's list keeps its old content if
    // normalising throws.
    std::vector<Json> all = construction_types;
    all.insert(all.end(), rows.begin(), rows.end());
    construction_types = normalize_construction_types(all);
    return static_cast<int>(kept.size());
}

} // namespace kelvoran
