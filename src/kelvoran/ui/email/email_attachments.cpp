// The files the composer generates for a bid request: the supplier's budget workbook and the
// zipped viewer file of the chosen lines, each in a private temporary folder of its own.

#include "kelvoran/budget/email_code_tree.h"
#include "kelvoran/exports/bid_attachments.h"
#include "kelvoran/exports/email_viewer.h"
#include "kelvoran/base/zip_file.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/ui/budget/email_code_tree_view.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/exports/page_exchange_controller.h"
#include "kelvoran/ui/exports/viewer_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <stdexcept>

namespace kelvoran::ui {

namespace {

// A folder only this user can read (mkdtemp gives it mode 0700), kept after this call: the send
// reads the file later and removes the folder when its messages are built.
QString private_folder(const QString& prefix)
{
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!folder.isValid())
        throw std::runtime_error(QStringLiteral("Cannot create a temporary folder: %1").arg(folder.errorString()).toStdString());
    folder.setAutoRemove(false);
    return folder.path();
}

void collect_code_names(const EmailTreeNode& node, QHash<QString, QString>& names)
{
    for (const auto& [code, child] : node.children) {
        if (!child.code.trimmed().isEmpty() && !child.name.trimmed().isEmpty())
            names.insert(child.code.trimmed(), child.name.trimmed());
        collect_code_names(child, names);
    }
}

} // namespace

QString EmailSendDialog::_generated_attachment_base_name()
{
    const Json& info = project_info();
    const QString project = info.contains("project_name") && info["project_name"].is_string()
                                ? QString::fromStdString(info["project_name"].get<std::string>())
                                : QString();
    const QString subject = _render_template_text(edit_subject->text(), _template_replacements(QStringLiteral("there")));
    return generated_attachment_base_name(project, subject);
}

QString EmailSendDialog::_generated_budget_attachment_name()
{
    return generated_budget_attachment_name(edit_excel_name->text(), _generated_attachment_base_name());
}

QString EmailSendDialog::_generated_viewer_attachment_name()
{
    return generated_viewer_attachment_name(edit_viewer_name->text(), _generated_attachment_base_name());
}

QString EmailSendDialog::_generated_viewer_zip_attachment_name()
{
    return generated_viewer_zip_attachment_name(_generated_viewer_attachment_name());
}

void EmailSendDialog::_refresh_generated_attachment_names()
{
    const QString base = _generated_attachment_base_name();
    edit_excel_name->setPlaceholderText(budget_name_placeholder(base));
    edit_viewer_name->setPlaceholderText(viewer_name_placeholder(base));
}

QStringList EmailSendDialog::_export_budget_excel_for_selection(const std::vector<int>& /*measurement_ids*/,
                                                                const std::vector<Json>& selected_entries)
{
    if (selected_entries.empty())
        throw std::runtime_error("No budget rows found for the current selection.");
    QHash<QString, QString> code_names;
    const int scope = cbo_summary_scope->currentIndex();
    const std::optional<int> phase = scope == 1 ? _selected_email_phase_id() : std::nullopt;
    try {
        collect_code_names(budget_controller::_email_evs_tree(window, scope, phase), code_names);
    } catch (const std::exception&) {
        // Without the tree the headings stay unnamed.
    }
    const QString path = QDir(private_folder(QStringLiteral("kv_mail_budget_"))).filePath(_generated_budget_attachment_name());
    write_supplier_budget_workbook(path, selected_entries, code_names, window.currency);
    return {path};
}

QStringList EmailSendDialog::_export_viewer_file_for_selection(const std::vector<int>& measurement_ids,
                                                               const std::vector<Json>& selected_entries)
{
    const bool rows = !window._last_budget_evs_rows.empty();
    EmailViewerSources sources;
    sources.items = &window.items;
    sources.measurements = &window.measurements;
    sources.earthworks = &window.earthworks;
    sources.rows = rows ? &window._last_budget_evs_rows : &window._email_budget_cache.rows;
    sources.row_to_item = rows ? &window._budget_row_to_item : &window._email_budget_cache.row_to_item;
    sources.row_sources = rows ? &window._budget_row_sources : &window._email_budget_cache.sources;
    ViewerExportScope scope = _viewer_scope_for_email_selection(measurement_ids, selected_entries, sources);
    if (scope.items.empty() && scope.earthworks.empty())
        throw std::runtime_error("No measured items found for the current selection.");
    if (scope.pdfs.empty())
        throw std::runtime_error("No PDF pages found for the current selection.");
    scope.include_prices = false;

    ProjectPayload data = collect_project_data(window);
    const DocumentsByKey documents = page_exchange_controller::window_documents(window);
    const ViewerBudgetSource budget = viewer_controller::viewer_budget_source(window);
    ViewerExportContext context;
    context.documents = &documents;
    context.scene_dpi = window._render_base_dpi;
    context.budget = &budget;
    Json payload = _build_viewer_export_payload(std::move(data), scope, context);
    payload = _compact_viewer_payload_to_referenced_pages(payload);
    _validate_email_viewer_payload(payload);

    const QString path = QDir(private_folder(QStringLiteral("kv_mail_viewer_"))).filePath(_generated_viewer_attachment_name());
    save_project_file(path, payload);
    try {
        _validate_email_viewer_payload(read_json_file(path));
        if (!path.endsWith(QStringLiteral(".morvview"), Qt::CaseInsensitive))
            throw std::runtime_error("the file name does not end with .morvview");
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Saved viewer file could not be validated: ") + e.what());
    }
    return {path};
}

QString EmailSendDialog::_zip_viewer_file_for_email(const QString& path)
{
    if (!path.endsWith(QStringLiteral(".morvview"), Qt::CaseInsensitive))
        throw std::runtime_error("Viewer file must have a .morvview extension before ZIP packaging.");
    const QFileInfo viewer(path);
    if (!viewer.isFile())
        throw std::runtime_error("Viewer file was not created.");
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

bool EmailSendDialog::_confirm_attachment_size(const QStringList& paths)
{
    const std::optional<QString> question = large_attachment_question(paths);
    if (!question)
        return true;
    return window.prompts.question(this, QStringLiteral("Large email attachments"), *question,
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

} // namespace kelvoran::ui
