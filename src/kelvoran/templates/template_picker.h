#pragma once
// The choices of the template picker: one option per template, labelled, searchable and ordered by
// tool, with the tool selector's entries and the filters the dialog applies as the user types.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <vector>

namespace kelvoran {

struct TemplateOption
{
    // Index of the template in the list given.
    std::size_t index = 0;
    QString label;
    // Lower-cased name, display tool, raw tool, code and number of rows.
    QString search;
    // The display tool in lower case, "item" when empty.
    QString tool_key;
};

struct TemplateToolEntry
{
    QString key;
    // The first display tool seen for the key.
    QString display;
    int count = 0;
};

struct TemplatePickerModel
{
    std::vector<TemplateOption> options;
    // In tool order, then by display name.
    std::vector<TemplateToolEntry> tools;
};

// The options of the templates that are maps: with earthwork_only only Area, Linear and Volume
// templates; with a tool filter only those whose raw tool or tool key is the filter, all of them
// again when that leaves none.
TemplatePickerModel template_picker_options(const std::vector<Json>& templates, bool earthwork_only,
                                            const QString& tool_filter);

// Positions in model.options shown for a tool key (empty: all) and a search text.
std::vector<std::size_t> shown_template_options(const TemplatePickerModel& model, const QString& tool_key,
                                                const QString& search);

} // namespace kelvoran
