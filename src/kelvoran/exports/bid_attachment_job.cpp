/*
 * Writes a bid's workbook and zipped viewer file from the data copied into the job, and reports
 * paths, an error or a stop. prepare_bid_attachments drives the run: it calls the writers in turn,
 * and its local step function turns an exception into the box's title and text. The workbook and
 * viewer writers each make a temporary folder and remove it when they fail, while
 * prepare_bid_attachments removes the folders of files finished earlier. The stop flag is polled
 * between steps, so a write under way finishes before the stop takes effect.
 */
#include "kelvoran/exports/bid_attachment_job.h"

#include "kelvoran/base/zip_file.h"
#include "kelvoran/exports/bid_attachments.h"
#include "kelvoran/exports/email_viewer.h"
#include "kelvoran/pdf/pdf_engine.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <stdexcept>

namespace kelvoran {

namespace {

// remove_bid_attachment_folder recognises generated folders by these two prefixes, so creation and
// removal must go on sharing them.
const QString kBudgetFolderPrefix = QStringLiteral("kv_mail_budget_");
const QString kViewerFolderPrefix = QStringLiteral("kv_mail_viewer_");

// A folder only this user can read (mkdtemp gives it mode 0700), kept after this call: the send
// reads the file later and removes the folder when its messages are built.
QString private_folder(const QString& prefix)
{
    // QTemporaryDir replaces the trailing XXXXXX with random characters, so each call gets a
    // folder of its own.
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!folder.isValid())
        throw std::runtime_error(
            QStringLiteral("Cannot create a temporary folder: %1").arg(folder.errorString()).toStdString());
    // Without this the destructor would delete the folder on return, before anything is written
    // into it.
    folder.setAutoRemove(false);
    return folder.path();
}

// A null flag means the run cannot be stopped.
void check_stop(const std::atomic<bool>* stop)
{
    if (stop != nullptr && stop->load())
        throw BidAttachmentsStopped();
}

} // namespace

QString write_bid_workbook(const BidAttachmentJob& job)
{
    if (job.selection.empty())
        throw std::runtime_error("No budget rows found for the current selection.");
    const QString path = QDir(private_folder(kBudgetFolderPrefix)).filePath(job.workbook_name);
    // The folder exists by now, so a failed write must take it and any partial workbook away; the
    // caller gets no path to clean up with.
    try {
        write_supplier_budget_workbook(path, job.selection, job.code_names, job.currency);
    } catch (...) {
        remove_bid_attachment_folder(path);
        throw;
    }
    return path;
}

QString write_bid_viewer_file(const BidAttachmentJob& job, const std::atomic<bool>* stop)
{
    if (!job.viewer_error.isEmpty())
        throw std::runtime_error(job.viewer_error.toStdString());
    if (!job.project)
        throw std::runtime_error("No project data for the viewer file.");
    // The worker's own documents over the same bytes: the window's may be used only by its thread.
    std::deque<PdfDocument> opened;
    // The map holds pointers into opened. A deque leaves its elements in place when push_back adds
    // more, where a vector could move them and leave these pointers dangling.
    DocumentsByKey documents;
    for (const auto& [key, bytes] : job.pdf_bytes) {
        if (!job.scope.pdfs.contains(key) || bytes.isEmpty())
            continue;
        try {
            opened.push_back(PdfDocument::open(bytes));
            documents.emplace(key, &opened.back());
        } catch (const std::exception&) {
            // A page without a size is drawn at the viewer's default.
        }
    }
    check_stop(stop);
    ViewerExportContext context;
    // The context stores addresses, so the map, the opened documents and the job must outlive the
    // payload build below.
    context.documents = &documents;
    context.scene_dpi = job.scene_dpi;
    context.budget = job.budget ? &job.budget->source : nullptr;
    Json payload = _build_viewer_export_payload(job.project->payload(), job.scope, context);
    check_stop(stop);
    payload = _compact_viewer_payload_to_referenced_pages(payload);
    _validate_email_viewer_payload(payload);
    check_stop(stop);

    const QString path = QDir(private_folder(kViewerFolderPrefix)).filePath(job.viewer_name);
    try {
        save_project_file(path, payload);
        // Lets go of the payload before the file is read back, so the two trees are not held in
        // memory together.
        payload = Json();
        try {
            // Checks what landed on disk; the earlier validation saw the payload in memory.
            _validate_email_viewer_payload(read_json_file(path));
            if (!path.endsWith(QStringLiteral(".morvview"), Qt::CaseInsensitive))
                throw std::runtime_error("the file name does not end with .morvview");
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("Saved viewer file could not be validated: ") + e.what());
        }
    } catch (...) {
        remove_bid_attachment_folder(path);
        throw;
    }
    return path;
}

QString zip_viewer_file_for_email(const QString& path)
{
    if (!path.endsWith(QStringLiteral(".morvview"), Qt::CaseInsensitive))
        throw std::runtime_error("Viewer file must have a .morvview extension before ZIP packaging.");
    const QFileInfo viewer(path);
    if (!viewer.isFile())
        throw std::runtime_error("Viewer file was not created.");
    // The ZIP goes into the viewer file's own folder, so removing the folder of either path
    // removes both files.
    const QString zip_path = viewer.dir().filePath(generated_viewer_zip_attachment_name(viewer.fileName()));
    try {
        write_single_file_zip(path, zip_path, viewer.fileName());
    } catch (const ZipWriteError&) {
        throw std::runtime_error("Viewer ZIP file was not created.");
    }
    const QFileInfo zip(zip_path);
    if (!zip.isFile() || zip.size() == 0)
        throw std::runtime_error("Viewer ZIP file was not created.");
    return zip_path;
}

BidAttachmentResult prepare_bid_attachments(const BidAttachmentJob& job, const std::atomic<bool>& stop)
{
    BidAttachmentResult result;
    // One file: its failure gives the box's title and text, and what was written before goes.
    auto step = [&result](const char* title, const char* failed, const std::function<QString()>& write) {
        try {
            result.paths << write();
            return true;
        } catch (const BidAttachmentsStopped&) {
            // This handler must stand before the one for std::exception: the stop class derives
            // from std::runtime_error and would otherwise be reported as a failed export.
            throw;
        } catch (const std::exception& e) {
            result.error_title = QString::fromLatin1(title);
            result.error_text = QString::fromLatin1(failed) + QString::fromUtf8(e.what());
            for (const QString& path : result.paths)
                remove_bid_attachment_folder(path);
            result.paths.clear();
            return false;
        }
    };
    try {
        check_stop(&stop);
        if (job.workbook && !step("Budget export", "Failed to prepare budget Excel:\n", [&job] { return write_bid_workbook(job); }))
            return result;
        check_stop(&stop);
        if (job.viewer && !step("Viewer export", "Failed to prepare viewer file:\n", [&job, &stop] {
                const QString viewer = write_bid_viewer_file(job, &stop);
                try {
                    return zip_viewer_file_for_email(viewer);
                } catch (...) {
                    // zip_viewer_file_for_email leaves the folder in place when it fails, so it is
                    // removed here.
                    remove_bid_attachment_folder(viewer);
                    throw;
                }
            }))
            return result;
        // A stop set while the last file was being written still counts, and the finished files
        // are discarded.
        check_stop(&stop);
    } catch (const BidAttachmentsStopped&) {
        result.stopped = true;
        for (const QString& path : result.paths)
            remove_bid_attachment_folder(path);
        result.paths.clear();
    }
    return result;
}

void remove_bid_attachment_folder(const QString& generated_path)
{
    if (generated_path.isEmpty())
        return;
    const QFileInfo file(generated_path);
    const QDir folder = file.absoluteDir();
    const QString name = folder.dirName();
    if (!name.startsWith(kBudgetFolderPrefix) && !name.startsWith(kViewerFolderPrefix))
        return;
    QDir parent = folder;
    // Both sides are compared in canonical form, so a temporary directory reached through a
    // symbolic link still matches.
    if (!parent.cdUp() || QFileInfo(parent.absolutePath()).canonicalFilePath() !=
                              QFileInfo(QDir::tempPath()).canonicalFilePath())
        return;
    QDir(folder.absolutePath()).removeRecursively();
}

} // namespace kelvoran
