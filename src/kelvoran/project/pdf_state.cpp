/*
 * Registers, looks up, renames and removes the PDFs of a project, working on the state handed in
 * and keeping none of its own. Adding goes from path to bytes to an opened and checked document,
 * and only then into the registry, so a refusal throws before anything is written. Lookups answer
 * a missing key with an empty or zero value instead, and valid_pdf_key turns stored bytes back
 * into an open document when one is needed. Deleting from a project counts the records first, then
 * drops them, and takes the PDF itself out of the registry last.
 */
#include "kelvoran/project/pdf_state.h"

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/project_state.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <set>

namespace kelvoran {

// The name is part of the key, so the same bytes added under two names make two entries, while
// adding them again under the same name meets the existing one.
QString make_pdf_key(const QString& display_name, const QByteArray& bytes)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("embedded://") + display_name + QLatin1Char('#') + QString::fromLatin1(digest);
}

AddPdfResult add_pdf_bytes(PdfState& state, const QByteArray& bytes, const QString& display_name)
{
    const QString key = make_pdf_key(display_name, bytes);
    // Opened and checked first: a refusal leaves the registry as it was. MuPDF opens almost any
    // damaged file by rebuilding it from the objects it finds, so a file cut short opens too, with
    // no page to show; such a file is refused rather than embedded in the project.
    PdfDocument doc = PdfDocument::open(bytes);
    const int pages = doc.page_count();
    if (pages < 1) {
        throw PdfError(doc.was_repaired()
                           ? "The file is damaged (cut short or overwritten): no page could be read from it"
                           : "The file holds no page");
    }
    // The bounds are not used: the call is made so that an unreadable first page throws here,
    // while the registry is still untouched.
    doc.page_bounds(0);
    const bool repaired = doc.was_repaired();
    // Decided before the lines below store the document, the bytes and the place in the order,
    // since any one of these makes the key count as known.
    const bool is_new = !state.order.contains(key) && !state.has_document(key) && !state.has_bytes(key);
    PdfEntry& entry = state.entry(key);
    state.set_document(key, std::move(doc));
    entry.bytes = bytes;
    entry.display_name = display_name;
    if (!state.order.contains(key))
        state.order.append(key);
    // A new key starts from zero even if a scale or rotation was left under it; a known key keeps
    // its calibration and only has missing values filled in.
    if (is_new) {
        entry.scale = 0.0;
        entry.rotation = 0;
    } else {
        if (!entry.scale)
            entry.scale = 0.0;
        if (!entry.rotation)
            entry.rotation = 0;
    }
    return AddPdfResult{key, is_new, repaired, pages};
}

QByteArray read_pdf_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PdfError(file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got and reports no error itself, so without this check a read
    // that broke off halfway would pass for the whole file.
    if (file.error() != QFileDevice::NoError)
        throw PdfError(file.errorString().toStdString());
    return bytes;
}

AddPdfResult add_pdf(PdfState& state, const QString& path, const QString& display_name)
{
    const QByteArray bytes = read_pdf_file(path);
    const QString name = display_name.isEmpty() ? QFileInfo(path).fileName() : display_name;
    return add_pdf_bytes(state, bytes, name);
}

void remove_pdf(PdfState& state, const QString& key)
{
    state.erase(key);
    state.order.removeAll(key);
}

namespace {

QString last_path_part(const QString& key)
{
    const qsizetype cut = std::max(key.lastIndexOf(QLatin1Char('/')), key.lastIndexOf(QLatin1Char('\\')));
    return key.mid(cut + 1);
}

} // namespace

QString display_for(const PdfState& state, const std::optional<QString>& key)
{
    if (!key || key->isEmpty())
        return QString();
    const QString name = state.display_name(*key);
    return name.isEmpty() ? last_path_part(*key) : name;
}

double scale_for(const PdfState& state, const std::optional<QString>& key)
{
    if (!key || key->isEmpty())
        return 0.0;
    const double scale = state.stored_scale(*key).value_or(0.0);
    return std::isfinite(scale) ? scale : 0.0;
}

int rotate(PdfState& state, const std::optional<QString>& key, int delta_deg)
{
    if (!key || key->isEmpty())
        return 0;
    // Added in 64 bits, so a large delta cannot overflow int.
    const long long sum = static_cast<long long>(state.rotation_of(*key)) + delta_deg;
    // The remainder keeps the sign of the sum, hence the second step: 0 - 90 gives -90, then 270;
    // 270 + 90 gives 360, then 0.
    const int r = static_cast<int>(((sum % 360) + 360) % 360);
    state.set_rotation(*key, r);
    return r;
}

namespace {

// A key without bytes returns false without calling the handler, which hears only of bytes that
// failed to open. The document is stored only once the open has succeeded.
bool reopen(PdfState& state, const QString& key, const PdfOpenFailure& on_open_failure)
{
    const QByteArray* bytes = state.bytes_of(key);
    if (bytes == nullptr)
        return false;
    try {
        state.set_document(key, PdfDocument::open(*bytes));
        return true;
    } catch (const std::exception& failure) {
        if (on_open_failure)
            on_open_failure(key, failure);
        return false;
    }
}

} // namespace

std::optional<QString> valid_pdf_key(PdfState& state, const std::optional<QString>& key,
                                     const PdfOpenFailure& on_open_failure)
{
    if (key && !key->isEmpty()) {
        if (!state.has_document(*key))
            reopen(state, *key, on_open_failure);
        if (state.has_document(*key))
            return key;
    }
    // The fallback passes no handler, so only a failure of the key asked for is reported. If that
    // key is also in the order it is tried once more here, silently.
    for (const QString& candidate : std::as_const(state.order)) {
        if (!state.has_document(candidate))
            reopen(state, candidate, {});
        if (state.has_document(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Names of middle length are not compared, so the prefix may not fit them; trimmed_pdf_name leaves
// such names whole. "A_01_plan" and "A_01_section" share "A_01_", the cut is 4 and the result
// "A_01_". "A_1" and "A_22" share "A_", the cut is 1 and there is no prefix. A single name is
// compared with itself, so "site_plan" gives "site_".
QString common_prefix_fuzzy(const QStringList& base_names)
{
    if (base_names.isEmpty())
        return QString();
    QString shortest = base_names.front();
    QString longest = base_names.front();
    for (const QString& name : base_names) {
        if (name.size() < shortest.size())
            shortest = name;
        if (name.size() > longest.size())
            longest = name;
    }
    qsizetype common = 0;
    while (common < shortest.size() && shortest[common] == longest[common])
        ++common;
    const QString head = shortest.left(common);
    const qsizetype cut = std::max(head.lastIndexOf(QLatin1Char('_')), head.lastIndexOf(QLatin1Char('-')));
    return cut >= 2 ? shortest.left(cut + 1) : QString();
}

QString trimmed_pdf_name(const QString& base_name, const QString& prefix)
{
    if (!prefix.isEmpty() && base_name.startsWith(prefix))
        return base_name.mid(prefix.size());
    return base_name;
}

bool is_fast_mode_file(qint64 size)
{
    return size >= kFastModeFileSize;
}

int fast_mode_dpi(int current_dpi)
{
    return std::max(current_dpi, kFastModeDpi);
}

QString fast_mode_status(int dpi)
{
    return QStringLiteral("Fast mode for large PDF (DPI %1, quality can be raised later)").arg(dpi);
}

QString pdf_open_failure_text(const QString& path, const QString& error)
{
    // Both texts go in with one arg call, so a "%2" inside the path is not taken for a
    // placeholder.
    return QStringLiteral("Failed to open %1:\n%2").arg(path, error);
}

QString pdf_repaired_status(const QString& display_name, int pages)
{
    return QStringLiteral("Repaired damaged PDF %1: its cross-reference table was rebuilt, %2 page(s) read.")
        .arg(display_name)
        .arg(pages);
}

PdfRemovalSummary count_pdf_contents(const ProjectState& state, const QString& key)
{
    PdfRemovalSummary summary;
    for (const Measurement& m : state.measurements) {
        if (m.pdf_path == key) {
            summary.measurement_ids.push_back(m.id);
            ++summary.measurements;
        }
    }
    // Dimensions are raw JSON, so entries that are no object or carry no PDF path are passed over.
    // The test must stay the same as the one in remove_pdf_from_project, or the reported count
    // would differ from what is dropped.
    for (const Json& dimension : state.dimensions) {
        if (dimension.is_object() && dimension.contains("pdf_path") &&
            read_text(dimension["pdf_path"]).value_or(QString()) == key)
            ++summary.dimensions;
    }
    summary.earthworks = static_cast<int>(std::count_if(state.earthworks.begin(), state.earthworks.end(),
                                                        [&](const auto& e) { return e.pdf_path == key; }));
    summary.phases = static_cast<int>(std::count_if(state.phases.begin(), state.phases.end(),
                                                    [&](const auto& p) { return p.pdf_path == key; }));
    return summary;
}

PdfRemovalSummary remove_pdf_from_project(ProjectState& state, const QString& key)
{
    // Counted before anything is erased: the ids of the measurements are needed below to clear
    // links, when the measurements themselves are gone.
    const PdfRemovalSummary summary = count_pdf_contents(state, key);
    const std::set<int> dropped(summary.measurement_ids.begin(), summary.measurement_ids.end());
    std::erase_if(state.measurements, [&](const Measurement& m) { return m.pdf_path == key; });
    clear_links_to_measurements(state.measurements, dropped);
    std::erase_if(state.dimensions, [&](const Json& d) {
        return d.is_object() && d.contains("pdf_path") && read_text(d["pdf_path"]).value_or(QString()) == key;
    });
    std::erase_if(state.earthworks, [&](const EarthworkMeasurement& e) { return e.pdf_path == key; });
    std::erase_if(state.phases, [&](const Phase& p) { return p.pdf_path == key; });
    // Built from the phases left after the erase, so a hidden id survives only while some phase
    // still carries it.
    std::set<int> remaining_phases;
    for (const Phase& p : state.phases)
        remaining_phases.insert(p.id);
    std::erase_if(state._hidden_phases, [&](int id) { return !remaining_phases.count(id); });
    remove_pdf(state._pdf_state, key);
    return summary;
}

QString pdf_delete_question(const QString& name)
{
    return QStringLiteral("Are you sure you want to delete %1 from the project?").arg(name);
}

// Zero counts are left out and the words stay plural: 3 measurements and 1 phase give " (3
// measurements, 1 phases removed)" after the name.
QString pdf_removed_status(const QString& name, const PdfRemovalSummary& summary)
{
    QString text = QStringLiteral("Removed PDF: ") + name;
    QStringList parts;
    const std::pair<int, const char*> counts[] = {{summary.measurements, "measurements"},
                                                  {summary.dimensions, "dimensions"},
                                                  {summary.earthworks, "earthworks"},
                                                  {summary.phases, "phases"}};
    for (const auto& [count, word] : counts) {
        if (count != 0)
            parts << QString::number(count) + QLatin1Char(' ') + QLatin1String(word);
    }
    if (!parts.isEmpty())
        text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QStringLiteral(" removed)");
    return text;
}

// Trimming comes last, after the fallbacks were chosen, so a stored name of blanks alone gives an
// empty text and not "document.pdf".
QString pdf_rename_current_name(const PdfState& state, const QString& key)
{
    QString name = state.display_name(key);
    if (name.isEmpty())
        name = last_path_part(key);
    if (name.isEmpty())
        name = QStringLiteral("document.pdf");
    return name.trimmed();
}

PdfRenameOutcome rename_pdf(PdfState& state, const QString& key, const QString& entered_name)
{
    PdfRenameOutcome outcome;
    outcome.old_name = pdf_rename_current_name(state, key);
    outcome.new_name = entered_name.trimmed();
    if (outcome.new_name.isEmpty()) {
        outcome.kind = PdfRenameOutcome::Kind::EmptyName;
        outcome.message = QStringLiteral("PDF name cannot be empty.");
        return outcome;
    }
    // Both names are trimmed, so adding blanks around the name changes nothing. Accepting a name
    // that came from the key also ends here, and no display name is stored.
    if (outcome.new_name == outcome.old_name) {
        outcome.kind = PdfRenameOutcome::Kind::Unchanged;
        return outcome;
    }
    state.set_display_name(key, outcome.new_name);
    outcome.kind = PdfRenameOutcome::Kind::Renamed;
    outcome.message = QStringLiteral("Renamed PDF: %1 -> %2").arg(outcome.old_name, outcome.new_name);
    return outcome;
}

} // namespace kelvoran
