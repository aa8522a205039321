#pragma once
// Every written project payload is reduced to ten counts, which are compared with the state before
// writing, with the file after writing, and with the last known good state. The rules here only
// decide and describe: asking the user and skipping a write belong to the save and the autosave.
// Each rule comes in two forms: one giving the failure text (none when the rule holds) and one
// throwing ProjectCheckError with that text.

#include "kelvoran/base/json_io.h"

#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

namespace kelvoran {

struct ProjectState;

// A count rule was violated; what() is the text shown or logged.
class ProjectCheckError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// items, measurements, earthworks, phases, pdfs, email_log, procurement, quantity_sets,
// references, budget_versions.
const std::array<std::string_view, 10>& project_count_keys();

// The ten counts of a payload, in key order: the length of items, measurements, earthworks,
// phases, pdf_order (only that key), project_email_log, procurement_packages, quantity_sets,
// reference_objects and budget_versions; a missing value or one that is no list counts 0.
Json project_counts(const Json& payload);
// The same ten counted on the state (phases as the phase controller holds them).
Json state_project_counts(const ProjectState& state);

// A count of a count map; a missing or unreadable entry counts 0.
long long count_of(const Json& counts, std::string_view key);

// "{'items': 3, 'measurements': 12}": every entry of the map in its order.
QString counts_text(const Json& counts);

// pdf_order when the key is present (even empty), else pdfs, else nothing; entries as text.
QStringList payload_pdf_order(const Json& payload);

// How many scales read as a number above 0; anything but a map counts 0.
int scale_count(const Json& scales);
int scale_count(const std::map<QString, double>& scales);

// Items, measurements, earthworks, phases, e-mail log, procurement, quantity sets or references
// above 0; PDFs and budget versions alone are no work.
bool counts_have_work(const Json& counts);

// "<label> snapshot mismatch: window=... , file_data=..., window_scales=N, file_scales=N" when the
// counts or scale counts of the payload differ from those of the state.
std::optional<QString> snapshot_mismatch(const ProjectState& state, const Json& payload,
                                         const QString& label);
void validate_snapshot_matches_window(const ProjectState& state, const Json& payload, const QString& label);

// "saved file mismatch: expected=..., saved=..., expected_scales=N, saved_scales=N" when what was
// read back differs in counts or scale counts from what was written.
std::optional<QString> saved_file_mismatch(const Json& saved, const Json& expected);
// Reads the file back (a read or parse failure throws JsonError) and compares it with the payload
// written (its PDF texts play no part, so a snapshot's payload_without_pdf_data() will do).
void validate_saved_file(const QString& path, const Json& expected);

// Fewer PDFs than before is allowed only for PDFs the user deleted (by key when both orders are
// exact, else by number), or when neither side holds work.
std::optional<QString> pdf_count_regression(const Json& new_counts, const Json& old_counts,
                                            const QString& label, long long allowed_reduction,
                                            const QStringList& old_pdf_order,
                                            const QStringList& new_pdf_order,
                                            const std::set<QString>& allowed_deleted_pdfs);
void validate_no_pdf_count_regression(const Json& new_counts, const Json& old_counts, const QString& label,
                                      long long allowed_reduction, const QStringList& old_pdf_order,
                                      const QStringList& new_pdf_order,
                                      const std::set<QString>& allowed_deleted_pdfs);

// Measurements and earthworks may drop by the larger of 12 (4 for earthworks) and 8 % of the old
// count, items by the larger of 3 and 10 %; a larger drop of measurements or earthworks after work
// fails, one of items alone does not.
std::optional<QString> large_work_regression(const Json& new_counts, const Json& old_counts,
                                             const QString& label, const QString& source);
void validate_no_large_work_regression(const Json& new_counts, const Json& old_counts, const QString& label,
                                       const QString& source);

} // namespace kelvoran
