#pragma once
// The files a bid request can carry, on plain values: their names, the supplier's budget workbook
// (the chosen lines by code with empty unit prices and live totals), and the size question asked
// before a large send.

#include "kelvoran/base/json_io.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvoran {

// ---- Names --------------------------------------------------------------------------------------

// A word of digits and points with one digit at least ("11.2", "1170000001"): how a chosen line's
// label begins when it carries its code.
bool digits_and_points(const QString& word);

// Trimmed; runs of <>:"/\|?* and control characters one blank; blanks, points and underscores off
// both ends; cut to max_len and trimmed again; the fallback for an empty result.
QString _safe_attachment_name_part(const QString& value, const QString& fallback, int max_len = 80);
// ASCII only (accents dropped), runs of those characters and of white space one "_", points,
// underscores and hyphens off both ends; with an extension, an ending equal to it dropped and the
// extension appended.
QString _safe_ascii_filename(const QString& value, const QString& fallback, const QString& extension = {});

// "{project}_{bid}" from the project's name and the subject rendered for "there".
QString generated_attachment_base_name(const QString& project_name, const QString& rendered_subject);
// The budget workbook's name from the typed field (or the base name): "_budget.xlsx" ending once.
QString generated_budget_attachment_name(const QString& field_text, const QString& base_name);
QString generated_viewer_attachment_name(const QString& field_text, const QString& base_name);
QString generated_viewer_zip_attachment_name(const QString& viewer_file_name);
// What an empty name field shows: the base name with its ending always added.
QString budget_name_placeholder(const QString& base_name);
QString viewer_name_placeholder(const QString& base_name);

// ---- The supplier's budget workbook -------------------------------------------------------------

// The name without a trailing " - 12,5 m2" of its own quantity and unit (m2/m², m3/m³ either way).
QString _clean_budget_excel_description(const QString& name, const Json& quantity, const QString& unit);

struct SupplierSheetRow
{
    QString code;
    QString name;
    // Only on codes longer than three characters that are no group.
    std::optional<double> quantity;
    QString unit;
    bool group = false;
};

// The sheet's rows from the chosen entries, in the order written: one row per code, name and unit
// in the order they arose (a code's rows together), headings for the first one to three characters
// of longer codes, depth first by code. Empty when no entry has a code.
std::vector<SupplierSheetRow> supplier_sheet_rows(const std::vector<Json>& entries,
                                                  const QHash<QString, QString>& code_names);

// Writes the "Codes" sheet to path: header and group rows filled FF2B2F38 in bold white, the pane
// frozen under the header, quantities times the supplier's unit prices, group and total sums. Throws
// std::runtime_error with the reason on failure; "No budget rows found for the current selection."
// when there is nothing to write.
void write_supplier_budget_workbook(const QString& path, const std::vector<Json>& entries,
                                    const QHash<QString, QString>& code_names, const QString& currency_code);

// ---- Size -------------------------------------------------------------------------------------

inline constexpr qint64 kLargeAttachmentBytes = 20971520;
// "12.3 MB" from 1 MiB on, else "512.0 KB".
QString _attachment_size_text(qint64 size);
// The question's text for the files that exist, or nothing when their total is within the limit.
std::optional<QString> large_attachment_question(const QStringList& paths);

} // namespace kelvoran
