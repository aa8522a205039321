#pragma once
// The operations of the PDF registry and the rules of adding, deleting and renaming a project's
// PDFs, on plain state so the window only asks its questions and shows the answers.
//
// The PDF key is "embedded://", the display name given when the PDF was added, "#" and the first
// 12 lower-case hex digits of the SHA-1 of its bytes. It never changes: a rename changes only the
// display name, and every record keeps naming its PDF by the key.

#include "kelvoran/project/pdf_registry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace kelvoran {

struct ProjectState;

// Files of this size or more switch the view to fast mode when added.
inline constexpr qint64 kFastModeFileSize = 20971520;
inline constexpr int kFastModeDpi = 220;

QString make_pdf_key(const QString& display_name, const QByteArray& bytes);

struct AddPdfResult
{
    QString key;
    bool is_new = false;
    // The file was damaged and MuPDF rebuilt it; pages is what it could read of it.
    bool repaired = false;
    int pages = 0;
};

// The bytes of a PDF file; PdfError with the system's reason when it cannot be read.
QByteArray read_pdf_file(const QString& path);

// Reads the whole file and registers it under the display name (the file's own name when empty).
// An existing key has its document, bytes and display name replaced and keeps its place, scale and
// rotation; a new key is appended with scale 0 and rotation 0. A file that cannot be read or opened,
// or whose first page cannot be read (a damaged file MuPDF rebuilt without finding a page in it),
// throws PdfError with the reason and leaves the registry untouched.
AddPdfResult add_pdf(PdfState& state, const QString& path, const QString& display_name = QString());
// The same for bytes already in memory (the display name must not be empty).
AddPdfResult add_pdf_bytes(PdfState& state, const QByteArray& bytes, const QString& display_name);

// Closes and drops the document and every entry of the key; absent entries are skipped.
void remove_pdf(PdfState& state, const QString& key);

// "" for no key; the stored display name; else the part of the key after its last path separator.
QString display_for(const PdfState& state, const std::optional<QString>& key);

// The PDF's scale in scene units per metre: what is stored for the key, 0 for no key, a key without
// a scale, or a stored value that is no finite number (a file may hold NaN or Infinity). Every
// reader of a scale asks here.
double scale_for(const PdfState& state, const std::optional<QString>& key);

// The stored rotation (0 when absent) plus delta, modulo 360 into 0 .. 359, stored and returned;
// 0 and nothing stored for no key.
int rotate(PdfState& state, const std::optional<QString>& key, int delta_deg);

// The key of a PDF that can be shown, preferring the one asked for: a key without a document is
// reopened from its bytes (a failure is handed to on_open_failure), else the first key of the order
// that has or can get a document; none when there is none.
using PdfOpenFailure = std::function<void(const QString& key, const std::exception& failure)>;
std::optional<QString> valid_pdf_key(PdfState& state, const std::optional<QString>& key,
                                     const PdfOpenFailure& on_open_failure = {});

// ---- Adding -----------------------------------------------------------------------------------------

// The suggested prefix of a batch: the shortest and the longest name (the first of each length) are
// compared, and the later "_" or "-" within their common beginning ends the prefix, when it stands
// at position 2 or later.
QString common_prefix_fuzzy(const QStringList& base_names);
// The base name less the prefix when it begins with it.
QString trimmed_pdf_name(const QString& base_name, const QString& prefix);
bool is_fast_mode_file(qint64 size);
// Fast mode raises a lower quality to 220 dpi; a higher one stays.
int fast_mode_dpi(int current_dpi);
QString fast_mode_status(int dpi);
QString pdf_open_failure_text(const QString& path, const QString& error);
// The status line of a damaged file that was added after MuPDF rebuilt it.
QString pdf_repaired_status(const QString& display_name, int pages);

// ---- Deleting ---------------------------------------------------------------------------------------

struct PdfRemovalSummary
{
    std::vector<int> measurement_ids;
    int measurements = 0;
    int dimensions = 0;
    int earthworks = 0;
    int phases = 0;

    bool any() const { return measurements + dimensions + earthworks + phases > 0; }
};

// What deleting the PDF would take with it.
PdfRemovalSummary count_pdf_contents(const ProjectState& state, const QString& key);
// Drops the PDF's measurements (clearing the opening, cut-out and offset links that other
// measurements hold to them), dimensions, earthworks and phases, cuts the hidden phases down to
// the remaining ones, and removes the PDF from the registry.
PdfRemovalSummary remove_pdf_from_project(ProjectState& state, const QString& key);

QString pdf_delete_question(const QString& name);
// "Removed PDF: {name}" with " ({detail} removed)" when anything went with it.
QString pdf_removed_status(const QString& name, const PdfRemovalSummary& summary);

// ---- Renaming ---------------------------------------------------------------------------------------

// The name a rename starts from: the display name, else the key's last path part, else
// "document.pdf", without surrounding blanks.
QString pdf_rename_current_name(const PdfState& state, const QString& key);

struct PdfRenameOutcome
{
    enum class Kind { Renamed, Unchanged, EmptyName };
    Kind kind = Kind::Unchanged;
    QString old_name;
    QString new_name;
    // The status line after a rename, or the warning for an empty name; empty when unchanged.
    QString message;
};

// Stores the entered name (without surrounding blanks) as the display name under the unchanged key.
PdfRenameOutcome rename_pdf(PdfState& state, const QString& key, const QString& entered_name);

} // namespace kelvoran
