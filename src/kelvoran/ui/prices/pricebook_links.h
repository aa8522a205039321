#pragma once
// The labour table's link tools: a work row follows the materials named in its "Material match"
// cell, each material belonging to one work row only. Highlighting a work row's materials, showing
// only them or all again, linking selected materials (at once, or in two steps ended by Return) and
// clearing links.

#include <QString>
#include <QStringList>

#include <vector>

QT_BEGIN_NAMESPACE
class QTableWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace pricebook_controller {

// ";" read as ",", split at ",", pieces trimmed, empty ones dropped; case kept.
QStringList _pricebook_tokens(const QString& text);
// The sorted distinct rows of a table's selected cells.
std::vector<int> _selected_rows(const QTableWidget* table);
// The distinct linked names of the selected work rows, in row order (case-folded repeats dropped).
QStringList _linked_material_names_for_selected_labor(KelvoranQt& win);

// The labour table's selection changed: its rows' materials are selected in the materials table.
void highlight_materials_for_labor(KelvoranQt& win);
void pricebook_show_linked_materials(KelvoranQt& win);
void pricebook_show_all_materials(KelvoranQt& win);
// Links the materials rows' names to the one work row; false when refused (nothing written).
bool _pricebook_apply_material_links(KelvoranQt& win, const std::vector<int>& labor_rows,
                                     const std::vector<int>& material_rows);
void pricebook_start_match_materials(KelvoranQt& win);
// Return on the materials table: ends a pending link. A pending link whose work row is gone (deleted,
// or changed by a rebuild) ends without linking.
void pricebook_finish_match_materials(KelvoranQt& win);
void pricebook_clear_material_links(KelvoranQt& win);

// Connects the link buttons, the labour table's selection and the materials table's Return key.
void connect_link_tools(KelvoranQt& win);

} // namespace pricebook_controller

} // namespace kelvoran::ui
