#include "kelvoran/ui/exports/page_exchange_controller.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/base/platform_process.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/auto/auto_worker.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace kelvoran::ui::page_exchange_controller {

namespace {

const QString kExportTitle = QStringLiteral("Export project pages");
const QString kImportTitle = QStringLiteral("Import project pages");
constexpr const char* kImportRunningProperty = "_page_import_running";

// What the worker of an import reads: the file, and its PDFs opened (each in a context of its own,
// used on the GUI thread once the worker is done).
struct ImportRead
{
    ProjectFileRead file;
    EmbeddedDocs embedded;
};

// Display names by PDF key of the window's order: the registry's name, else what the PDF list shows.
std::map<QString, QString> window_pdf_names(const KelvoranQt& win)
{
    std::map<QString, QString> names;
    for (const QString& key : win.pdf_section()._pdf_state.order) {
        const QString stored = win.pdf_section()._pdf_state.display_name(key);
        names[key] = stored.isEmpty() ? display_for(win.pdf_section()._pdf_state, key) : stored;
    }
    return names;
}

QString default_export_folder(const KelvoranQt& win)
{
    if (win.session_section().project_save_path && !win.session_section().project_save_path->isEmpty())
        return QFileInfo(*win.session_section().project_save_path).absolutePath();
    return QDir(home_dir()).filePath(QStringLiteral("Documents"));
}

// Why a target may not be written over, or empty: the open project's own file, or a project that a
// running program holds open (its lock), would be replaced under the one who edits it.
QString refused_target(const KelvoranQt& win, const QString& path)
{
    const QString target = canonical_project_path(path);
    if (win.session_section().project_save_path && !win.session_section().project_save_path->isEmpty() &&
        canonical_project_path(*win.session_section().project_save_path) == target)
        return QStringLiteral("The pages cannot be exported over the open project's own file:\n%1\n"
                              "Choose another file name.")
            .arg(path);
    const Json lock = read_project_lock(project_lock_file_path(path));
    if (!lock.empty() && pid_is_running(project_lock_pid(lock)))
        return QStringLiteral(
                   "The pages cannot be exported over a project that is open in another window:\n%1\n"
                   "Close it there or choose another file name.")
            .arg(path);
    return {};
}

QString failure_text(const std::exception& failure)
{
    return QString::fromUtf8(failure.what());
}

// The imported PDFs join the list; the first one is shown at its first page.
void show_imported_pdfs(KelvoranQt& win, const QStringList& keys)
{
    if (keys.isEmpty())
        return;
    if (win.cb_pdf != nullptr) {
        const QSignalBlocker blocker(win.cb_pdf);
        for (const QString& key : keys)
            win.cb_pdf->addItem(display_for(win.pdf_section()._pdf_state, key), key);
    }
    win.pdf_section().current_pdf = keys.front();
    win.pdf_section().current_page = 0;
    pdf_controller::set_combo_to_key(win, keys.front());
    pdf_view::load_pdf_page(win, keys.front(), 0);
}

} // namespace

DocumentsByKey window_documents(const KelvoranQt& win)
{
    DocumentsByKey docs;
    for (const QString& key : win.pdf_section()._pdf_state.order) {
        if (const PdfDocument* doc = win.pdf_section()._pdf_state.document(key))
            docs.emplace(key, doc);
    }
    return docs;
}

QListWidgetItem* _make_check_item(QListWidget& list, const QString& text, const QVariant& data, bool checked)
{
    auto* row = new QListWidgetItem(text, &list);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    row->setData(Qt::UserRole, data);
    return row;
}

QVariantList _checked_data_set(const QListWidget& list)
{
    QVariantList out;
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem* row = list.item(i);
        if (row->checkState() == Qt::Checked)
            out.append(row->data(Qt::UserRole));
    }
    return out;
}

void _set_all_checked(QListWidget& list, bool checked)
{
    for (int i = 0; i < list.count(); ++i)
        list.item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

std::optional<PageSelection> _select_project_pages(KelvoranQt& win, const Json& data,
                                                   const DocumentsByKey& docs,
                                                   const std::map<QString, QString>& names,
                                                   const QString& title, const QString& intro)
{
    const std::vector<PageChoice> choices = page_choices(data, docs, names);
    QDialog dialog(&win);
    dialog.setWindowTitle(title);
    dialog.resize(560, 520);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(intro, &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("page_choices"));
    layout->addWidget(list, 1);
    for (std::size_t i = 0; i < choices.size(); ++i)
        _make_check_item(*list, choices[i].label, QVariant::fromValue(static_cast<int>(i)),
                         choices[i].checked);
    auto* row = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("All"), &dialog);
    auto* none = new QPushButton(QStringLiteral("None"), &dialog);
    QObject::connect(all, &QPushButton::clicked, list, [list] { _set_all_checked(*list, true); });
    QObject::connect(none, &QPushButton::clicked, list, [list] { _set_all_checked(*list, false); });
    row->addWidget(all);
    row->addWidget(none);
    row->addStretch(1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    std::vector<PageChoice> picked;
    for (const QVariant& index : _checked_data_set(*list))
        picked.push_back(choices.at(static_cast<std::size_t>(index.toInt())));
    for (PageChoice& choice : picked)
        choice.checked = true;
    return selection_of_choices(picked);
}

void action_export_project_pages(KelvoranQt& win)
{
    if (win.pdf_section()._pdf_state.order.isEmpty()) {
        win.prompts.information(&win, kExportTitle, QStringLiteral("Open a project with PDFs first."));
        return;
    }
    try {
        ProjectPayload data = collect_project_data(win);
        const std::map<QString, QString> names = window_pdf_names(win);
        const std::optional<PageSelection> selection = _select_project_pages(
            win, data, window_documents(win), names, kExportTitle,
            QStringLiteral("Choose PDF pages to export. Pages with measurements are checked by default."));
        if (!selection || selection->empty())
            return;
        const int count = selection_page_count(*selection);
        const QString name =
            page_export_project_name(restore_value::text_or(member(data, "project_name")), *selection);
        // The collected payload is the cut's to take its records from.
        const ProjectPayload payload =
            _filter_project_to_pages(std::move(data), window_documents(win), names, *selection, name);

        const QString start =
            QDir(default_export_folder(win)).filePath(_safe_project_filename(name) + ".morv");
        QString path = win.prompts.save_file_name(&win, kExportTitle, start,
                                                  QStringLiteral("Morvalen Project (*.morv)"));
        if (path.isEmpty())
            return;
        path = with_project_extension(path);
        if (const QString why = refused_target(win, path); !why.isEmpty()) {
            win.prompts.warning(&win, kExportTitle, why);
            return;
        }
        save_project_file(path, payload);
        win.prompts.information(&win, kExportTitle, QStringLiteral("Project pages exported to:\n") + path);
        set_status(win, QStringLiteral("Exported %1 project page(s).").arg(count));
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("action_export_project_pages"), failure);
        win.prompts.critical(&win, kExportTitle, QStringLiteral("Export failed:\n") + failure_text(failure));
    }
}

std::function<void()>& import_read_hook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void(std::string_view step)>& merge_step_hook()
{
    static std::function<void(std::string_view step)> hook;
    return hook;
}

void action_import_project_pages(KelvoranQt& win)
{
    QString start;
    if (win.session_section().project_save_path && !win.session_section().project_save_path->isEmpty())
        start = QFileInfo(*win.session_section().project_save_path).absolutePath();
    const QString path = win.prompts.open_file_name(
        &win, kImportTitle, start,
        QStringLiteral("Morvalen Project (*.morv);;Legacy Project (*.json *.klv)"));
    if (path.isEmpty())
        return;
    // One import at a time: the window answers while a file is read, so a second could be asked for.
    if (win.property(kImportRunningProperty).toBool()) {
        set_status(win, QStringLiteral("Project pages are being imported already."));
        return;
    }
    try {
        // The file is read, parsed and its PDFs opened on a worker while the window paints, behind a
        // box with Cancel once it takes a while: a project file runs to hundreds of megabytes.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        const std::function<void()> hook = import_read_hook();
        QPointer<KelvoranQt> alive(&win);
        win.setProperty(kImportRunningProperty, true);
        std::optional<std::shared_ptr<ImportRead>> done;
        try {
            done = auto_worker::run_with_progress(
                win,
                {kImportTitle, QStringLiteral("Reading %1...").arg(QFileInfo(path).fileName()),
                 QStringLiteral("import_pages_progress")},
                cancel, [path, cancel, hook] {
                    auto out = std::make_shared<ImportRead>();
                    if (hook)
                        hook();
                    if (cancel->load())
                        return out;
                    // Outside input: the project reader's checks (UTF-8, depth, JSON, an object)
                    // come first.
                    out->file = read_project_file(path);
                    if (out->file.ok && !cancel->load())
                        out->embedded = _embedded_docs_from_project_data(out->file.payload);
                    return out;
                });
        } catch (...) {
            if (alive)
                win.setProperty(kImportRunningProperty, false);
            throw;
        }
        // What was read takes a good part of a second to free for a large file, and nothing waits
        // for it: it goes on a thread of its own, whichever way this ends.
        struct FreedAside
        {
            std::optional<std::shared_ptr<ImportRead>>& read;
            ~FreedAside()
            {
                if (!read || !*read)
                    return;
                try {
                    std::thread([held = std::move(*read)]() mutable { held.reset(); }).detach();
                } catch (const std::system_error&) {
                }
            }
        } const freed{done};
        // No result: the window went away meanwhile.
        if (!alive || !done)
            return;
        win.setProperty(kImportRunningProperty, false);
        if (cancel->load()) {
            set_status(win, QStringLiteral("Import cancelled."));
            return;
        }
        // Its payload is the cut's to take the records from.
        ProjectFileRead& read = (*done)->file;
        if (!read.ok)
            throw std::runtime_error(read.error.toStdString());
        // Closed when this ends, whatever happened.
        const EmbeddedDocs& embedded = (*done)->embedded;
        if (embedded.docs.empty()) {
            win.prompts.warning(&win, kImportTitle,
                                QStringLiteral("The selected project has no embedded PDFs."));
            return;
        }
        const std::optional<PageSelection> selection = _select_project_pages(
            win, read.payload, embedded.documents(), embedded.names, kImportTitle,
            QStringLiteral("Choose pages to import. Pages with measurements are checked by default."));
        if (!selection || selection->empty())
            return;
        const ProjectPayload pages = _filter_project_to_pages(
            std::move(read.payload), embedded.documents(), embedded.names, *selection,
            QStringLiteral("Imported pages from ") + QFileInfo(path).completeBaseName());

        PagesMergeOptions options;
        options.before_step = merge_step_hook();
        // Made aside first: a merge that fails leaves the project, and the undo history, as they were.
        PreparedPagesMerge merge = prepare_pages_merge(win, pages, options);
        // One step for the whole import, so that one Undo takes all of it back and nothing before it.
        state_controller::push_undo(win, QStringLiteral("Import project pages"));
        const PagesMergeResult result = commit_pages_merge(win, std::move(merge));

        // The refreshes stop silently at the first that fails, as the records are in place already.
        guarded_step(win, nullptr, [&] {
            show_imported_pdfs(win, result.pdf_keys);
            item_tree_controller::rebuild_items_list_sorted(win);
            code_controller::rebuild_evs_counters(win);
            code_controller::rebuild_sub_evs_counters(win);
        });
        announce(win, Change::PdfAdded | Change::ItemsChanged | Change::MeasurementsChanged |
                          Change::EarthworksChanged);
        win.autosave_project();
        win.prompts.information(
            &win, kImportTitle,
            QStringLiteral("Imported %1 page(s), %2 measurement(s), %3 earthwork object(s).")
                .arg(result.pages)
                .arg(result.measurements)
                .arg(result.earthworks));
        set_status(win, QStringLiteral("Imported %1 project page(s).").arg(result.pages));
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("action_import_project_pages"), failure);
        win.prompts.critical(&win, kImportTitle, QStringLiteral("Import failed:\n") + failure_text(failure));
    }
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_export_project_pages, "action_export_project_pages",
         [&win] { action_export_project_pages(win); });
    bind(win, win.act_import_project_pages, "action_import_project_pages",
         [&win] { action_import_project_pages(win); });
}

} // namespace kelvoran::ui::page_exchange_controller
