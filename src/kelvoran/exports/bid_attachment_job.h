#pragma once
// The generated files of a bid request made away from the window: everything they are built from
// is copied on the GUI thread first (the chosen lines, the project's snapshot, the PDF bytes, the
// budget), so that the workbook, the viewer file and its ZIP can be written on a worker while the
// window keeps answering.

#include "kelvoran/base/json_io.h"
#include "kelvoran/exports/viewer_budget.h"
#include "kelvoran/exports/viewer_file.h"
#include "kelvoran/project/project_io.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

// The budget the viewer file reads, with its own copy of the code lookup it points to.
struct BidViewerBudget
{
    CodeMap lookup;
    ViewerBudgetSource source;
};

struct BidAttachmentJob
{
    // The supplier's workbook of the chosen lines.
    bool workbook = false;
    QString workbook_name;
    std::vector<Json> selection;
    QHash<QString, QString> code_names;
    QString currency;

    // The viewer file, zipped. A fault found while the scope was taken is reported in its turn,
    // after the workbook's.
    bool viewer = false;
    QString viewer_name;
    QString viewer_error;
    std::optional<ProjectFileSnapshot> project;
    ViewerExportScope scope;
    // The bytes of the window's PDFs by key, for the page sizes (the worker opens its own).
    std::vector<std::pair<QString, QByteArray>> pdf_bytes;
    double scene_dpi = 150.0;
    std::shared_ptr<const BidViewerBudget> budget;
};

// Thrown between the steps when the stop flag is set.
class BidAttachmentsStopped : public std::runtime_error
{
public:
    BidAttachmentsStopped() : std::runtime_error("stopped") {}
};

// Each writes into a new private temporary folder (mode 0700) and returns the file's path; throws
// std::runtime_error with the reason.
QString write_bid_workbook(const BidAttachmentJob& job);
QString write_bid_viewer_file(const BidAttachmentJob& job, const std::atomic<bool>* stop = nullptr);
// The viewer file packed alone into "<name>.zip" beside it.
QString zip_viewer_file_for_email(const QString& path);

struct BidAttachmentResult
{
    // The workbook, then the ZIP, as far as they were asked for and written.
    QStringList paths;
    // Empty when every file was written; else the box's title and text.
    QString error_title;
    QString error_text;
    bool stopped = false;
};

// The files the job asks for, in order (workbook, viewer); the first failure ends the run and the
// folders already made are removed again.
BidAttachmentResult prepare_bid_attachments(const BidAttachmentJob& job, const std::atomic<bool>& stop);

// Removes the private folder a generated file was written into (only such a folder of the
// temporary directory, never another).
void remove_bid_attachment_folder(const QString& generated_path);

} // namespace kelvoran
