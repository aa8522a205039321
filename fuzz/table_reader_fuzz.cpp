// Feeds arbitrary input to the construction table reader, as the words of a dragged region reach
// it: words with any boxes (not finite, huge, overlapping, in any order) and any texts, and lines of
// any text for one column. Whatever arrives, the reader must give templates that the library keeps:
// a name, a Wall or Area tool, sub-components with names that differ in more than case, finite
// thicknesses and spacings above 0, and one column per code at most.
//
// Input layout: the text up to the first NUL byte is one column's lines (also split into words, one
// per line, by a position taken from the line's number); after it, records of 16 bytes (four
// 32-bit numbers: x0, y0, width, height) each followed by a text up to the next NUL.

#include "kelvoran/auto/construction_import.h"
#include "kelvoran/templates/construction_book.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

using kelvoran::Json;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

QString unit_for(const QString& type)
{
    if (type == QLatin1String("Linear"))
        return QStringLiteral("m");
    if (type == QLatin1String("Volume"))
        return QStringLiteral("m3");
    return QStringLiteral("m2");
}

void check_template(const Json& t)
{
    check(t.is_object());
    check(!kelvoran::json_string(t, "name").trimmed().isEmpty());
    const QString type = kelvoran::json_string(t, "type");
    check(type == QLatin1String("Wall") || type == QLatin1String("Area"));
    check(kelvoran::_is_auto_generated_type(t));
    std::set<QString> names;
    for (const Json& sub : t["subcomponents"]) {
        const QString name = kelvoran::json_string(sub, "name");
        check(!name.isEmpty());
        check(names.insert(name.toLower()).second);
        const Json& parameters = sub["parameters"];
        for (const char* key : {"thickness", "step"}) {
            if (parameters.contains(key)) {
                const double value = parameters[key].get<double>();
                check(std::isfinite(value));
                if (std::strcmp(key, "step") == 0)
                    check(value > 0.0);
            }
        }
    }
    // What the reader made, the library keeps.
    check(kelvoran::normalize_construction_types(std::vector<Json>{t}).size() == 1);
}

float read_float(const std::uint8_t* at)
{
    float value = 0.0F;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::size_t text_end = std::find(bytes, bytes + size, '\0') - bytes;
    const QString text = QString::fromUtf8(bytes, static_cast<qsizetype>(text_end));
    const QStringList lines = text.split(QLatin1Char('\n'));

    kelvoran::AutoTemplateServices services;
    services.default_unit_for_type = unit_for;
    services.code_meta_for_code = [](const QString& code) {
        kelvoran::CodeMeta meta;
        meta.standard_code = code;
        return meta;
    };
    services.classification = QStringLiteral("EVS");

    // One column: its code is the first line's first code, else the first line itself.
    for (const QString& line : lines) {
        (void)kelvoran::extract_step_m_from_text(line);
        (void)kelvoran::extract_thickness_from_name(line);
        if (const auto step = kelvoran::extract_step_m_from_text(line))
            check(std::isfinite(*step) && *step > 0.0);
    }
    const QString code = lines.isEmpty() ? QString() : lines.front().left(12);
    if (const auto made = kelvoran::auto_construction_template_from_lines(code, lines, services))
        check_template(*made);
    else
        check(code.trimmed().isEmpty());
    for (const QString& layer : kelvoran::merge_auto_construction_layer_lines(lines))
        check(!layer.isEmpty());

    // The words: the lines placed one under another, then the records.
    std::vector<kelvoran::PdfWord> words;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const double x = static_cast<double>((i * 37) % 400);
        const double y = static_cast<double>(i) * 3.0;
        words.push_back({x, y, x + 6.0 * static_cast<double>(lines[i].size()), y + 8.0, lines[i]});
    }
    std::size_t at = text_end + 1;
    while (at + 16 <= size) {
        const double x0 = read_float(data + at);
        const double y0 = read_float(data + at + 4);
        const double w = read_float(data + at + 8);
        const double h = read_float(data + at + 12);
        at += 16;
        const std::size_t end = std::find(bytes + at, bytes + size, '\0') - bytes;
        words.push_back(
            {x0, y0, x0 + w, y0 + h, QString::fromUtf8(bytes + at, static_cast<qsizetype>(end - at))});
        at = end + 1;
    }

    for (const QString& line : kelvoran::auto_construction_lines_from_words(words))
        check(!line.isEmpty() && line == line.simplified());
    const auto codes = kelvoran::dedupe_auto_construction_code_candidates(
        kelvoran::auto_construction_code_candidates_from_words(words));
    for (std::size_t i = 0; i < codes.size(); ++i) {
        check(std::isfinite(codes[i].center_x) && !codes[i].code.isEmpty());
        if (i > 0)
            check(codes[i].center_x >= codes[i - 1].center_x);
    }
    int columns = 0;
    const auto templates = kelvoran::auto_construction_templates_from_words(
        words, 0.0, 600.0, [&](const QString& c, const QStringList& column_lines) {
            ++columns;
            check(!column_lines.isEmpty());
            return kelvoran::auto_construction_template_from_lines(c, column_lines, services);
        });
    check(columns <= static_cast<int>(codes.size()));
    check(templates.size() <= codes.size());
    for (const Json& t : templates)
        check_template(t);

    // The review and the hand-over keep only what the library takes, and count it.
    std::vector<Json> library = kelvoran::default_construction_types();
    std::vector<Json> reviewed;
    for (const Json& t : templates) {
        kelvoran::AutoConstructionReviewRow row = kelvoran::auto_construction_review_row(t);
        row.name = text.left(8);
        row.tool = lines.size() > 1 ? lines[1] : QStringLiteral("Area");
        if (auto taken = kelvoran::reviewed_auto_construction_template(t, row, unit_for))
            reviewed.push_back(std::move(*taken));
    }
    const std::size_t before = library.size();
    const int kept = kelvoran::append_auto_construction_templates(library, reviewed);
    check(kept >= 0 && library.size() == before + static_cast<std::size_t>(kept));
    return 0;
}
