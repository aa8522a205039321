#pragma once
// Project items made from template fields and templates made from project items, decided on plain
// values: the item's type, unit, colour, codes and tool flags from a template's display tool, the
// guess of a count item's opening kind from its name and unit, and the template record of an item.

#include "kelvoran/base/json_io.h"
#include "kelvoran/templates/construction_rows.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran {

// What a new item is made of. The unit is already the display tool's default when the template had
// none; the rows are already fit for the item.
struct ProjectItemFields
{
    QString name;
    QString tool;
    QString unit;
    QString code;
    QStringList code_chain;
    std::vector<Json> subcomponents;
};

// The item of _create_project_item_payload: name ("New item"), type and unit of the display tool,
// the next free colour among existing, the codes of the code policy, the display tool's flags and,
// for a count item that is no budget quantity, the opening kind and mode guessed from its name and
// unit.
Item project_item_from_fields(const std::vector<Item>& existing, const ProjectItemFields& fields);

// The template's own settings a new item takes beyond those fields: the opening defaults of an
// "Opening" template and the fixed quantity of a "Budget Quantity" one (whose fixed unit becomes
// the item's unit).
void apply_template_item_settings(Item& item, const QString& display_tool, const Json& record);

// The template record of an item (the sub-components given, else the item's own), with the code
// fields of meta and the standard key; completed for its display tool.
Json _project_item_template_payload(const Item& item, const std::vector<Json>* subcomponents,
                                    const CodeMeta& meta, const QString& standard, const QString& class_code,
                                    const QString& default_unit);

// The guessed opening kind of a count item's name: "door", "window" or empty.
QString guess_opening_kind(const QString& name);
// "ea", "pc", "tk", "cnt", "pcs", "each", "unit", "count" in any case.
bool is_count_unit(const QString& unit);

} // namespace kelvoran
