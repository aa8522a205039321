#pragma once
// Reading construction build-ups out of the text of a drawing's construction tables. Layer names
// carry their thickness as a number followed by "mm"; the quantity engine, the wall thickness of an
// item and the templates read from a table all take it from there.
//
// A construction table has one column per construction type, headed by a short type code (a wall
// code such as "VS-1"), with the type's name and its numbered layers below. The reader finds the
// codes among the words of a region, cuts the region into one column per code, turns each column's
// words into text lines and each column's lines into a take-off template with one sub-component per
// layer. All patterns read letters by their Unicode properties, so õ, ä, ö and ü are letters.

#include "kelvoran/base/json_io.h"
#include "kelvoran/pdf/table_reader.h"
#include "kelvoran/templates/construction_rows.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

// The number of the first "<digits>[.<digits>] mm" in the text (blanks allowed before "mm", any
// case), in millimetres; nothing without one. A decimal comma is not read: "12,5 mm" gives 5.
std::optional<double> extract_thickness_from_name(const QString& name);

// The first spacing of the text in metres: a spacing word ("samm", "step", "jaotus", "vahe", "c/c",
// "cc", each a whole word), an optional ":", "=", "max", "maks", "kuni", "≤" or "<=", up to 24 other
// characters without digits, then the number (decimal comma or point) and an optional unit (m, cm,
// or mm when none); or "k" right before its number ("k600"). Nothing without one, or when the
// number is not a finite value above 0.
std::optional<double> extract_step_m_from_text(const QString& text);
// The text without its first spacing expression (what extract_step_m_from_text reads): a spacing
// is no thickness, so the table reader looks for the thickness in what is left.
QString text_without_step(const QString& text);

// ---- From words to columns ------------------------------------------------------------------------

// The words' texts as lines: words on one line share round(y0 / 4) (halves to even; 0 for a top
// that is no finite number), lines top to bottom, words left to right, blanks folded, empty lines
// dropped.
QStringList auto_construction_lines_from_words(const std::vector<PdfWord>& words);

struct CodeCandidate
{
    double center_x = 0.0;
    QString code;

    friend bool operator==(const CodeCandidate&, const CodeCandidate&) = default;
};

// The words that are type codes, at their centres: codes with a preferred prefix (VS, KVS, SV, PV,
// VL, KL, PÕ, PO, LA, KAT, AK, UK) when there is any, else general codes (up to five letters, one
// to three digits, a letter, up to three digits; at least one letter). Codes are upper-cased
// without "_" and "-". Words without a finite position head no column and are left out.
std::vector<CodeCandidate> auto_construction_code_candidates_from_words(const std::vector<PdfWord>& words);

// Left to right, a candidate is kept unless a kept one lies less than min_x_gap away or has its code;
// one without a finite centre is dropped.
std::vector<CodeCandidate> dedupe_auto_construction_code_candidates(std::vector<CodeCandidate> candidates,
                                                                    double min_x_gap = 16.0);

// One column per centre: from the midpoint with the previous centre (left for the first) to the
// midpoint with the next (right for the last).
std::vector<std::pair<double, double>> auto_construction_column_bounds(double left, double right,
                                                                       const std::vector<double>& centers);

using AutoTemplateFromLines =
    std::function<std::optional<Json>(const QString& code, const QStringList& lines)>;

// The whole reader: the codes, their columns, the words whose centres lie in a column (edges
// included) as its lines, and the templates template_from_lines builds of them, in column order.
std::vector<Json> auto_construction_templates_from_words(const std::vector<PdfWord>& words, double left,
                                                         double right,
                                                         const AutoTemplateFromLines& template_from_lines);

// ---- From a column to a template ------------------------------------------------------------------

// Layer texts of lines whose wrapped parts are joined: a line starting with a number or a single
// letter, then "." or ")" and a blank, starts a layer; any other line continues the current one.
QStringList merge_auto_construction_layer_lines(const QStringList& lines);

// What a column's template needs of the window.
struct AutoTemplateServices
{
    // The unit label of an item type in the current unit system ("Area" -> "m2").
    std::function<QString(const QString& type)> default_unit_for_type;
    std::function<std::optional<double>(const QString& text)> extract_thickness_from_name =
        [](const QString& t) { return kelvoran::extract_thickness_from_name(t); };
    std::function<std::optional<double>(const QString& text)> extract_step_m_from_text =
        [](const QString& t) { return kelvoran::extract_step_m_from_text(t); };
    // The code's place in the classification tree; a failure counts as an empty answer.
    std::function<CodeMeta(const QString& code)> code_meta_for_code;
    // The window's classification key ("EVS").
    QString classification;
};

// The template of one column, or nothing for an empty code: its name, one sub-component per layer
// (area, area by thickness, opening reveal, lintel or sill, or length by step), the tool Wall or
// Area, the codes and labels of the code's place, and the marks of an automatic template.
std::optional<Json> auto_construction_template_from_lines(const QString& code, const QStringList& lines,
                                                          const AutoTemplateServices& services);

// ---- Review and hand-over -------------------------------------------------------------------------

// One row of the review table as shown or as edited.
struct AutoConstructionReviewRow
{
    bool use = true;
    QString code;
    QString name;
    QString tool;
    int sublayers = 0;
};

AutoConstructionReviewRow auto_construction_review_row(const Json& template_row);

// The display tool a review's "Tool" cell names (any case, blanks trimmed), in its own spelling;
// nothing when it names none.
std::optional<QString> review_display_tool(const QString& text);

// A copy of the template with the edited code (into standard_code, evs_class and evs_code), name
// and tool, and the unit of that tool; nothing when the tool names no display tool. The sub-
// component count of the row is not read; category, group and family stay as they were.
std::optional<Json>
reviewed_auto_construction_template(const Json& template_row, const AutoConstructionReviewRow& edit,
                                    const std::function<QString(const QString& type)>& default_unit_for_type);

// Appends the reviewed rows to the library and normalises it; nothing is merged, so a table read
// twice is there twice. Returns the number of rows the library kept (a row without a name is
// dropped by the normaliser and not counted).
int append_auto_construction_templates(std::vector<Json>& construction_types, const std::vector<Json>& rows);

} // namespace kelvoran
