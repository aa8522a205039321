#pragma once
// What the construction tab's tables show and read back, decided on plain values: the texts of a
// sub-component row's cells, the payload read back from them, the storage form of a sub-component
// code, the derived texts (basis, parameters, result unit), the search, the code metadata and the
// item code rules.

#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/code_system.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

struct Item;

// ---- Cell texts -----------------------------------------------------------------------------------

// The texts of a sub-component row's editable cells, as the table shows them.
struct SublayerCells
{
    QString code;
    QString name;
    QString unit;
    QString calc;
    QString formula;
    QString footprint;
    QString offset;
    QString group;
    QString package;
};

// What a fill puts into the cells of a payload (the Code cell unconverted).
SublayerCells sublayer_fill_cells(const Json& payload);

// The trimmed text with commas read as points; fallback when it is no number.
double _parse_float_text(const QString& text, double fallback = 0.0);
// "1", "x", "y", "jah", "yes", "true" in any case.
bool package_text_is_yes(const QString& text);

// A row read back: the stored payload base updated from the cells (code already in its storage
// form). Rows without a name are kept and no default unit is filled in.
Json sublayer_payload_from_cells(const Json& base, const SublayerCells& cells);
// The whole table read back: rows without name and code dropped, an empty unit given "tk" for
// "count" and "m2" otherwise, the list normalised.
std::vector<Json> collect_sublayer_rows(const std::vector<std::pair<Json, SublayerCells>>& rows);

// ---- Derived texts --------------------------------------------------------------------------------

QString _fmt_param_value(const Json& value);
QString _sublayer_bundle_name(const Json& payload);
QString _sublayer_basis_text(const Json& payload);
QString _sublayer_params_text(const Json& payload);
QString _sublayer_result_unit(const Json& payload);

// ---- Search ---------------------------------------------------------------------------------------

// Every blank-separated word of search (already lower-cased) occurs in the values joined.
bool _matches_construction_search(const QStringList& values, const QString& search);
// The same over the words of a search split once (construction_search_words), for a list that
// tests many rows against one search.
QStringList construction_search_words(const QString& search);
bool _matches_construction_search(const QStringList& values, const QStringList& words);

// ---- Codes ----------------------------------------------------------------------------------------

// The chain of a code by the active rule; the code alone when the rule gives nothing.
QStringList construction_code_chain(const CodeSystemState& codes, const QString& code);
// "<code> - <name>" when the code's node has a name, else the code.
QString _code_label(const CodeSystemState& codes, const QString& code);
// (code, label) of the children of a code, or of the top level for an empty code, sorted.
std::vector<std::pair<QString, QString>> _child_options(const CodeSystemState& codes,
                                                        const QString& parent_code);

struct CodeMeta
{
    QString category_code;
    QString group_code;
    QString family_code;
    QString standard_code;
    QString category;
    QString group;
    QString family;
};
CodeMeta _code_meta_for_code(const CodeSystemState& codes, const QString& code);

// The first of the keys whose value gives a cell text (nothing, false, zero and empty text give none).
QString first_record_text(const Json& payload, std::initializer_list<const char*> keys);

// The first non-empty of standard_code, evs_class, evs_code, family_code, group_code, category_code.
QString _construction_code(const Json& row);
bool _construction_matches_code(const CodeSystemState& codes, const Json& row, const QString& selected,
                                int level);

// How a sub-component code is stored: under EVS its class code of at most three characters; under
// any other standard the trimmed code.
QString _sublayer_storage_code(const QString& classification, const CodeSystemState& codes,
                               const QString& code);

// ---- Item codes -----------------------------------------------------------------------------------

// The code shown for an item: the part of a numbered evs_code before its number (152 of 152-3),
// else its class, code, secondary or primary code.
QString _project_item_display_code(const Item& item);
// Gives an item the code base_code: primary and secondary from its chain, class and code the code
// itself. For a code an item is given, from a template or the builder.
void _apply_project_item_code_policy(Item& item, const QString& base_code, const QStringList& chain);
// The chain levels of an item's class, leaving its class and its own numbered code alone: what a
// sub-component edit may touch of the item's codes.
void apply_item_class_chain(Item& item, const QStringList& chain);

} // namespace kelvoran
