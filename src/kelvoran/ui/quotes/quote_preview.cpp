#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/quotes/quote_state.h"
#include "kelvoran/ui/quotes/quote_print.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// The preview's pages, one under the other at the width of the view: a page is rendered when it
// comes into sight and the last few are kept, so a long quote costs no more to show than its
// visible pages.
class QuotePreviewPages : public QWidget
{
public:
    QuotePreviewPages(PdfDocument document, QWidget* parent)
        : QWidget(parent)
        , document_(std::move(document))
    {
        for (int i = 0; i < document_.page_count(); ++i) {
            try {
                bounds_.push_back(document_.page_bounds(i));
            } catch (const std::exception&) {
                bounds_.push_back(PdfRect{0.0, 0.0, 595.0, 842.0});
            }
        }
        setProperty("page_count", page_count());
        setBackgroundRole(QPalette::Dark);
        setAutoFillBackground(true);
    }

    int page_count() const { return static_cast<int>(bounds_.size()); }

    QSize sizeHint() const override { return QSize(900, total_height(900)); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return total_height(width); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (event->size().width() != event->oldSize().width())
            cache_.clear();
        setMinimumHeight(total_height(width()));
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        int top = kGap;
        for (int i = 0; i < page_count(); ++i) {
            const QSize size = page_size(i, width());
            const QRect place((width() - size.width()) / 2, top, size.width(), size.height());
            top += size.height() + kGap;
            if (!place.intersects(event->rect()))
                continue;
            painter.fillRect(place, Qt::white);
            const QImage& image = page_image(i, size);
            if (!image.isNull())
                painter.drawImage(place.topLeft(), image);
        }
    }

private:
    static constexpr int kGap = 12;
    static constexpr std::size_t kKept = 6;

    QSize page_size(int page, int width) const
    {
        const PdfRect& box = bounds_[static_cast<std::size_t>(page)];
        const double page_width = std::max(1.0, box.width());
        const int shown_width = std::max(100, width - 2 * kGap);
        return QSize(shown_width, static_cast<int>(std::lround(shown_width * box.height() / page_width)));
    }

    int total_height(int width) const
    {
        int height = kGap;
        for (int i = 0; i < page_count(); ++i)
            height += page_size(i, width).height() + kGap;
        return height;
    }

    const QImage& page_image(int page, const QSize& size)
    {
        for (const auto& [index, image] : cache_) {
            if (index == page)
                return image;
        }
        QImage image;
        try {
            const PdfRect& box = bounds_[static_cast<std::size_t>(page)];
            image = document_.render(page, size.width() / std::max(1.0, box.width())).image;
        } catch (const std::exception&) {
            // A page that cannot be drawn stays white.
        }
        if (cache_.size() >= kKept)
            cache_.erase(cache_.begin());
        cache_.emplace_back(page, std::move(image));
        return cache_.back().second;
    }

    PdfDocument document_;
    std::vector<PdfRect> bounds_;
    std::vector<std::pair<int, QImage>> cache_;
};

// Paints the quote's pages into a PDF at path on a worker, from a copy of the quote taken now, while
// a box shows how far it has come and can stop it; the window keeps painting meanwhile. Empty on
// success, else the reason ("Saving was cancelled." for a Cancel).
QString paint_quote_pdf_on_worker(KelvoranQt& win, QWidget* parent, const QString& path, const QString& label)
{
    QuoteTab* tab = quote_tab(win);
    // The worker paints from its own copy: edits meanwhile neither reach nor disturb it.
    auto copy = std::make_shared<PdfCopy>();
    copy->settings = _settings(win);
    copy->rows = _included_rows(win);
    copy->logo = _state(win.quote_state)["logo"];
    std::shared_ptr<QPrinter> printer = _make_quote_printer(QPrinter::PdfFormat);
    QProgressDialog box(label, QStringLiteral("Cancel"), 0, 0, parent);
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
    return error;
}

} // namespace

QString save_quote_pdf(KelvoranQt& win, QWidget* parent)
{
    QuoteTab* tab = quote_tab(win);
    if (tab != nullptr && tab->saving_pdf)
        return {};
    QString path =
        win.prompts.save_file_name(parent, QStringLiteral("Save quote as PDF"), QStringLiteral("quote.pdf"),
                                   QStringLiteral("PDF files (*.pdf)"));
    if (path.isEmpty())
        return {};
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    const QString error =
        paint_quote_pdf_on_worker(win, parent, path, QStringLiteral("Saving the quote as PDF..."));
    // A Cancel that came after the last page leaves the finished file as it is.
    if (error == QStringLiteral("Saving was cancelled."))
        return {};
    if (!error.isEmpty()) {
        win.prompts.warning(parent, QStringLiteral("Quote"),
                            QStringLiteral("Could not save the PDF:\n%1").arg(error));
        return {};
    }
    return path;
}

void preview_quote(KelvoranQt& win)
{
    if (_included_rows(win).empty()) {
        win.prompts.information(&win, QStringLiteral("Quote preview"),
                                QStringLiteral("No quote rows are selected."));
        return;
    }
    QuoteTab* tab = quote_tab(win);
    if (tab != nullptr && tab->saving_pdf)
        return;
    // The pages are painted once, on a worker, into a PDF of their own; the preview shows that
    // file's pages, so what it shows is what "Save PDF..." writes.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        win.prompts.warning(&win, QStringLiteral("Quote"),
                            QStringLiteral("Could not make the preview:\n%1").arg(folder.errorString()));
        return;
    }
    const QString pages_file = folder.filePath(QStringLiteral("preview.pdf"));
    const QString error =
        paint_quote_pdf_on_worker(win, &win, pages_file, QStringLiteral("Preparing the quote preview..."));
    if (error == QStringLiteral("Saving was cancelled."))
        return;
    std::optional<PdfDocument> document;
    QString reason = error;
    if (reason.isEmpty()) {
        QFile file(pages_file);
        if (!file.open(QIODevice::ReadOnly)) {
            reason = file.errorString();
        } else {
            try {
                document.emplace(PdfDocument::open(file.readAll()));
            } catch (const std::exception& failure) {
                reason = QString::fromUtf8(failure.what());
            }
        }
    }
    if (!document) {
        win.prompts.warning(&win, QStringLiteral("Quote"),
                            QStringLiteral("Could not make the preview:\n%1").arg(reason));
        return;
    }

    QDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("quote_preview_dialog"));
    dialog.setWindowTitle(QStringLiteral("Quote preview"));
    dialog.resize(980, 760);
    auto* layout = new QVBoxLayout(&dialog);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    auto* pages = new QuotePreviewPages(std::move(*document), scroll);
    pages->setObjectName(QStringLiteral("quote_preview"));
    scroll->setWidget(pages);
    layout->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* print = buttons->addButton(QStringLiteral("Print..."), QDialogButtonBox::ActionRole);
    QPushButton* pdf = buttons->addButton(QStringLiteral("Save PDF..."), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    KelvoranQt* w = &win;
    QObject::connect(print, &QPushButton::clicked, &dialog, [w, &dialog] {
        std::unique_ptr<QPrinter> printer = _make_quote_printer();
        QPrintDialog choose(printer.get(), &dialog);
        if (w->prompts.run_dialog(choose) == QDialog::Accepted)
            print_current_quote(*w, *printer);
    });
    QObject::connect(pdf, &QPushButton::clicked, &dialog, [w, &dialog] { save_quote_pdf(*w, &dialog); });
    layout->addWidget(buttons);
    win.prompts.run_dialog(dialog);
}

} // namespace kelvoran::ui::quote_controller
