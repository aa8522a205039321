#include "kelvoran/quotes/quote_state.h"
#include "kelvoran/ui/quotes/quote_print.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

namespace kelvoran::ui::quote_controller {

using namespace kelvoran::quotes;

namespace {

// What the worker paints from, and the Cancel it watches.
struct PdfCopy
{
    Json settings;
    Json rows;
    Json logo;
    std::atomic<bool> cancel{false};
};

// Every paint reads the quote afresh, the tab's fields written into it first.
int print_current_quote(KelvoranQt& win, QPrinter& printer)
{
    const Json& settings = _settings(win);
    const Json rows = _included_rows(win);
    return _print_quote_document(printer, settings, rows, _state(win.quote_state)["logo"]);
}

} // namespace

QString save_quote_pdf(KelvoranQt& win, QWidget* parent)
{
    QuoteTab* tab = quote_tab(win);
    if (tab != nullptr && tab->saving_pdf)
        return {};
    QString path = win.prompts.save_file_name(parent, QStringLiteral("Save quote as PDF"), QStringLiteral("quote.pdf"),
                                              QStringLiteral("PDF files (*.pdf)"));
    if (path.isEmpty())
        return {};
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    // The worker paints from its own copy: edits meanwhile neither reach nor disturb it.
    auto copy = std::make_shared<PdfCopy>();
    copy->settings = _settings(win);
    copy->rows = _included_rows(win);
    copy->logo = _state(win.quote_state)["logo"];
    std::shared_ptr<QPrinter> printer = _make_quote_printer(QPrinter::PdfFormat);
    // A long quote takes a while to paint: a box shows how far it has come and can stop it.
    QProgressDialog box(QStringLiteral("Saving the quote as PDF..."), QStringLiteral("Cancel"), 0, 0, parent);
    box.setObjectName(QStringLiteral("quote_pdf_progress"));
    box.setWindowTitle(QStringLiteral("Quote"));
    box.setWindowModality(Qt::WindowModal);
    box.setMinimumDuration(300);
    box.setAutoClose(false);
    box.setAutoReset(false);
    QObject::connect(&box, &QProgressDialog::canceled, &box, [copy] { copy->cancel = true; });
    if (tab != nullptr)
        tab->saving_pdf = true;
    // The box outlives the worker: this waits for the worker's end before it returns.
    QProgressDialog* shown = &box;
    QFuture<QString> future = QtConcurrent::run([copy, printer, path, shown] {
        const QuotePrintProgress progress = [copy, shown](int done, int total) {
            QMetaObject::invokeMethod(
                shown,
                [shown, copy, done, total] {
                    // Cancel pressed, or the box closed, which counts the same.
                    if (shown->wasCanceled())
                        copy->cancel = true;
                    if (total > 0 && shown->maximum() != total)
                        shown->setMaximum(total);
                    shown->setValue(done);
                },
                Qt::QueuedConnection);
            return !copy->cancel.load();
        };
        return write_quote_pdf(*printer, path, copy->settings, copy->rows, copy->logo, progress);
    });
    {
        QFutureWatcher<QString> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    const QString error = future.result();
    if (tab != nullptr)
        tab->saving_pdf = false;
    box.hide();
    // A Cancel that came after the last page leaves the finished file as it is.
    if (error == QStringLiteral("Saving was cancelled."))
        return {};
    if (!error.isEmpty()) {
        win.prompts.warning(parent, QStringLiteral("Quote"), QStringLiteral("Could not save the PDF:\n%1").arg(error));
        return {};
    }
    return path;
}

void preview_quote(KelvoranQt& win)
{
    if (_included_rows(win).empty()) {
        win.prompts.information(&win, QStringLiteral("Quote preview"), QStringLiteral("No quote rows are selected."));
        return;
    }
    std::unique_ptr<QPrinter> printer = _make_quote_printer();
    QDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("quote_preview_dialog"));
    dialog.setWindowTitle(QStringLiteral("Quote preview"));
    dialog.resize(980, 760);
    auto* layout = new QVBoxLayout(&dialog);
    auto* preview = new QPrintPreviewWidget(printer.get(), &dialog);
    preview->setObjectName(QStringLiteral("quote_preview"));
    preview->fitToWidth();
    KelvoranQt* w = &win;
    QObject::connect(preview, &QPrintPreviewWidget::paintRequested, &dialog,
                     [w](QPrinter* target) { print_current_quote(*w, *target); });
    layout->addWidget(preview, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* print = buttons->addButton(QStringLiteral("Print..."), QDialogButtonBox::ActionRole);
    QPushButton* pdf = buttons->addButton(QStringLiteral("Save PDF..."), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QPrinter* shown = printer.get();
    QObject::connect(print, &QPushButton::clicked, &dialog, [w, shown, preview, &dialog] {
        QPrintDialog choose(shown, &dialog);
        if (w->prompts.run_dialog(choose) == QDialog::Accepted)
            preview->print();
    });
    QObject::connect(pdf, &QPushButton::clicked, &dialog, [w, &dialog] { save_quote_pdf(*w, &dialog); });
    layout->addWidget(buttons);
    preview->updatePreview();
    win.prompts.run_dialog(dialog);
}

} // namespace kelvoran::ui::quote_controller
