/*
 * Builds the list of choices for picking a template and narrows it as the user searches.
 * template_picker_options cleans the tool filter and has options_of make one labelled option per
 * accepted template together with a count per tool; both lists are then sorted by the fixed order
 * in tool_rank. shown_template_options later filters that finished model without touching the
 * templates. Tool keys and search texts are kept in lower case throughout, and the comparisons
 * rely on it.
 */
#include "kelvoran/templates/template_picker.h"

#include "kelvoran/items/template_prefill.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <QStringList>

#include <algorithm>
#include <map>

namespace kelvoran {

namespace {

int tool_rank(const QString& key)
{
    static const QStringList order = {QStringLiteral("linear"),
                                      QStringLiteral("area"),
                                      QStringLiteral("room"),
                                      QStringLiteral("wall"),
                                      QStringLiteral("facade"),
                                      QStringLiteral("opening"),
                                      QStringLiteral("budget quantity"),
                                      QStringLiteral("count"),
                                      QStringLiteral("window"),
                                      QStringLiteral("door"),
                                      QStringLiteral("roof"),
                                      QStringLiteral("volume"),
                                      QStringLiteral("cut-out"),
                                      QStringLiteral("cutout")};
    // A tool that is not listed ranks 14, one past the last entry, so unknown tools and the key
    // "item" sort behind the known ones.
    const qsizetype at = order.indexOf(key);
    return at < 0 ? static_cast<int>(order.size()) : static_cast<int>(at);
}

QString raw_tool_of(const Json& payload)
{
    // type wins over tool. The payload has to be an object, which options_of checks before
    // calling.
    QString raw = _text(payload.value("type", Json()));
    if (raw.isEmpty())
        raw = _text(payload.value("tool", Json()));
    return raw;
}

TemplatePickerModel options_of(const std::vector<Json>& templates, bool earthwork_only, const QString& filter)
{
    TemplatePickerModel model;
    std::map<QString, TemplateToolEntry> tools;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        const Json& payload = templates[i];
        if (!payload.is_object())
            continue;
        const QString raw = raw_tool_of(payload);
        QString display;
        try {
            display = _tool_display_name(raw, payload);
        } catch (const std::exception&) {
            // A tool name that cannot be resolved is shown as it was stored, so one odd template
            // does not empty the whole picker.
            display = raw;
        }
        const QString key = display.isEmpty() ? QStringLiteral("item") : display.toLower();
        const QString raw_lower = raw.toLower();
        // Tests the stored tool and not the display name, so an "area" template stays even when it
        // is displayed under another name.
        if (earthwork_only && raw_lower != QLatin1String("area") && raw_lower != QLatin1String("linear") &&
            raw_lower != QLatin1String("volume"))
            continue;
        // filter must already be trimmed and in lower case, as both sides of the comparison are.
        if (!filter.isEmpty() && raw_lower != filter && key != filter)
            continue;
        QString name = _text(payload.value("name", Json()));
        if (name.isEmpty())
            name = QStringLiteral("Template");
        // The first non-empty of standard_code, evs_class and evs_code is shown as the code.
        QString code = _text(payload.value("standard_code", Json()));
        if (code.isEmpty())
            code = _text(payload.value("evs_class", Json()));
        if (code.isEmpty())
            code = _text(payload.value("evs_code", Json()));
        const Json& rows = payload.value("subcomponents", Json::array());
        const int count = rows.is_array() ? static_cast<int>(rows.size()) : 0;
        // Code "241", name "Brick", tool "Wall" and three rows give "241 - Brick [Wall] (3 sub)";
        // without a code or rows those parts are left out.
        QString label = name + QStringLiteral(" [") + (display.isEmpty() ? QStringLiteral("Item") : display) +
                        QLatin1Char(']');
        if (!code.isEmpty())
            label = code + QStringLiteral(" - ") + label;
        if (count > 0)
            label += QStringLiteral(" (%1 sub)").arg(count);
        const QString search =
            QStringList{name, display, raw, code, QString::number(count)}.join(QLatin1Char(' ')).toLower();
        // i is the position in the list given, not among the options: if the second of three
        // templates is no object, the options carry 0 and 2.
        model.options.push_back({i, label, search, key});
        TemplateToolEntry& entry = tools[key];
        // The map creates a missing entry with a count of 0, which marks the first template of a
        // tool; its spelling of the display name is kept.
        if (entry.count == 0) {
            entry.key = key;
            entry.display = display.isEmpty() ? QStringLiteral("Item") : display;
        }
        ++entry.count;
    }
    // Being stable, the sort keeps templates with equal tool rank and equal label in the order
    // they were given.
    std::stable_sort(model.options.begin(), model.options.end(),
                     [](const TemplateOption& a, const TemplateOption& b) {
                         const int ra = tool_rank(a.tool_key);
                         const int rb = tool_rank(b.tool_key);
                         if (ra != rb)
                             return ra < rb;
                         return a.label.toLower() < b.label.toLower();
                     });
    for (auto& [key, entry] : tools)
        model.tools.push_back(entry);
    std::stable_sort(model.tools.begin(), model.tools.end(),
                     [](const TemplateToolEntry& a, const TemplateToolEntry& b) {
                         const int ra = tool_rank(a.key);
                         const int rb = tool_rank(b.key);
                         if (ra != rb)
                             return ra < rb;
                         return a.display.toLower() < b.display.toLower();
                     });
    return model;
}

} // namespace

TemplatePickerModel template_picker_options(const std::vector<Json>& templates, bool earthwork_only,
                                            const QString& tool_filter)
{
    const QString filter = tool_filter.trimmed().toLower();
    TemplatePickerModel model = options_of(templates, earthwork_only, filter);
    // Only the tool filter is dropped on the second try. earthwork_only still holds, so the model
    // can still be empty.
    if (model.options.empty() && !filter.isEmpty())
        model = options_of(templates, earthwork_only, QString());
    return model;
}

std::vector<std::size_t> shown_template_options(const TemplatePickerModel& model, const QString& tool_key,
                                                const QString& search)
{
    const QString needle = search.trimmed().toLower();
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < model.options.size(); ++i) {
        const TemplateOption& option = model.options[i];
        // tool_key is compared as it stands, so it has to be a key from the model, in lower case.
        if (!tool_key.isEmpty() && option.tool_key != tool_key)
            continue;
        // The label is searched too because it holds text that search lacks, such as "[wall]" or
        // "(3 sub)".
        if (!needle.isEmpty() && !option.search.contains(needle) && !option.label.toLower().contains(needle))
            continue;
        // This is a position in model.options; the template itself is found through that option's
        // index.
        shown.push_back(i);
    }
    return shown;
}

} // namespace kelvoran
