#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/project_lists_section.h"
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
#include <mutex>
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

// The preview's pages as a document of their own: rendered on workers, one render at a time.
struct PreviewSource
{
    explicit PreviewSource(PdfDocument opened)
        : document(std::move(opened))
    {
    }
    std::mutex lock;
    PdfDocument document;
};

// The preview's pages, one under the other at the width of the view: a page is rendered on a worker
// when it comes into sight, white until its image is there, and the last few are kept, so a long
// quote costs no more to show than its visible pages and scrolling never waits for a render.
class QuotePreviewPages : public QWidget
{
public:
    QuotePreviewPages(std::shared_ptr<PreviewSource> source, std::vector<PdfRect> bounds, QWidget* parent)
        : QWidget(parent)
        , source_(std::move(source))
        , bounds_(std::move(bounds))
    {
        setProperty("page_count", page_count());
        setProperty("pages_ready", 0);
        setProperty("renders_running", 0);
        setBackgroundRole(QPalette::Dark);
        setAutoFillBackground(true);
        QObject::connect(&watcher_, &QFutureWatcherBase::finished, this, [this] { take_render(); });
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
            forget_images();
        setMinimumHeight(total_height(width()));
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        for (int i = 0; i < page_count(); ++i) {
            const QRect place = page_place(i);
            if (!place.intersects(event->rect()))
                continue;
            painter.fillRect(place, Qt::white);
            if (const QImage* image = cached(i); image != nullptr && !image->isNull())
                painter.drawImage(place.topLeft(), *image);
        }
        start_render();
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

    QRect page_place(int page) const
    {
        int top = kGap;
        for (int i = 0; i < page; ++i)
            top += page_size(i, width()).height() + kGap;
        const QSize size = page_size(page, width());
        return QRect((width() - size.width()) / 2, top, size.width(), size.height());
    }

    int total_height(int width) const
    {
        int height = kGap;
        for (int i = 0; i < page_count(); ++i)
            height += page_size(i, width).height() + kGap;
        return height;
    }

    const QImage* cached(int page) const
    {
        for (const auto& [index, image] : cache_) {
            if (index == page)
                return &image;
        }
        return nullptr;
    }

    void forget_images()
    {
        cache_.clear();
        setProperty("pages_ready", 0);
    }

    // The first page in sight without its image, rendered at the present width on a worker.
    void start_render()
    {
        if (watcher_.isRunning() || rendering_ >= 0)
            return;
        const QRect seen = visibleRegion().boundingRect();
        if (seen.isEmpty())
            return;
        for (int i = 0; i < page_count(); ++i) {
            const QRect place = page_place(i);
            if (place.top() > seen.bottom())
                break;
            if (!place.intersects(seen) || cached(i) != nullptr)
                continue;
            const PdfRect& box = bounds_[static_cast<std::size_t>(i)];
            const double zoom = place.width() / std::max(1.0, box.width());
            rendering_ = i;
            rendering_width_ = width();
            setProperty("renders_running", 1);
            watcher_.setFuture(QtConcurrent::run([source = source_, i, zoom] {
                const std::lock_guard<std::mutex> hold(source->lock);
                try {
                    return source->document.render(i, zoom).image;
                } catch (const std::exception&) {
                    // A page that cannot be drawn stays white.
                    return QImage();
                }
            }));
            return;
        }
    }

    void take_render()
    {
        const int page = std::exchange(rendering_, -1);
        setProperty("renders_running", 0);
        QImage image = watcher_.result();
        // Rendered for a width the view no longer has: drawn again at the new one.
        if (page >= 0 && rendering_width_ == width()) {
            if (cache_.size() >= kKept)
                cache_.erase(cache_.begin());
            cache_.emplace_back(page, std::move(image));
            setProperty("pages_ready", static_cast<int>(cache_.size()));
            update(page_place(page));
        }
        start_render();
    }

    std::shared_ptr<PreviewSource> source_;
    std::vector<PdfRect> bounds_;
    std::vector<std::pair<int, QImage>> cache_;
    QFutureWatcher<QImage> watcher_;
    int rendering_ = -1;
    int rendering_width_ = 0;
};

using QuoteWork = std::function<QString(const PdfCopy& copy, const QuotePrintProgress& progress)>;

// Runs work on a worker over a copy of the quote taken now, while a box shows how far the painting
// has come and can stop it; the window keeps painting meanwhile. Empty on success, else the reason
// (work's own for a Cancel).
QString paint_quote_on_worker(KelvoranQt& win, QWidget* parent, const QString& label, QuoteWork work)
{
    QuoteTab* tab = quote_tab(win);
    // The worker paints from its own copy: edits meanwhile neither reach nor disturb it.
    auto copy = std::make_shared<PdfCopy>();
    copy->settings = _settings(win);
    copy->rows = _included_rows(win);
    copy->logo = _state(win.lists_section().quote_state)["logo"];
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
    QFuture<QString> future = QtConcurrent::run([copy, shown, work = std::move(work)] {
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
        return work(*copy, progress);
    });
    {
        QFutureWatcher<QString> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    // The loop left early (the application quits): the painting stops after its page in hand.
    if (!future.isFinished())
        copy->cancel = true;
    const QString error = future.result();
    if (tab != nullptr)
        tab->saving_pdf = false;
    box.hide();
    return error;
}

QString paint_quote_pdf_on_worker(KelvoranQt& win, QWidget* parent, const QString& path, const QString& label,
                                  const std::function<QString()>& after = {})
{
    std::shared_ptr<QPrinter> printer = _make_quote_printer(QPrinter::PdfFormat);
    return paint_quote_on_worker(
        win, parent, label, [printer, path, after](const PdfCopy& copy, const QuotePrintProgress& progress) {
            const QString error =
                write_quote_pdf(*printer, path, copy.settings, copy.rows, copy.logo, progress);
            return error.isEmpty() && after ? after() : error;
        });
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

bool print_quote(KelvoranQt& win, QWidget* parent)
{
    QuoteTab* tab = quote_tab(win);
    if (tab != nullptr && tab->saving_pdf)
        return false;
    // Made and set up on the GUI thread; from the dialog's end only the worker uses it.
    std::shared_ptr<QPrinter> printer = _make_quote_printer();
    {
        QPrintDialog choose(printer.get(), parent);
        if (win.prompts.run_dialog(choose) != QDialog::Accepted)
            return false;
    }
    const QString cancelled = QStringLiteral("Printing was cancelled.");
    const QString error = paint_quote_on_worker(
        win, parent, QStringLiteral("Printing the quote..."),
        [printer, cancelled](const PdfCopy& copy, const QuotePrintProgress& progress) -> QString {
            bool stopped = false;
            const QuotePrintProgress watch = [&progress, &stopped](int done, int total) {
                stopped = !progress(done, total);
                return !stopped;
            };
            const int pages = _print_quote_document(*printer, copy.settings, copy.rows, copy.logo, watch);
            if (stopped) {
                // A print to a file keeps no part of a stopped job.
                if (!printer->outputFileName().isEmpty())
                    QFile::remove(printer->outputFileName());
                return cancelled;
            }
            return pages == 0 ? QStringLiteral("The printer could not be started.") : QString();
        });
    if (error == cancelled)
        return false;
    if (!error.isEmpty()) {
        win.prompts.warning(parent, QStringLiteral("Quote"),
                            QStringLiteral("Could not print the quote:\n%1").arg(error));
        return false;
    }
    return true;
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
    // The pages' file is read and opened on the worker too, after the painting.
    std::shared_ptr<PreviewSource> source;
    std::vector<PdfRect> bounds;
    const QString error = paint_quote_pdf_on_worker(
        win, &win, pages_file, QStringLiteral("Preparing the quote preview..."), [&]() -> QString {
            QFile file(pages_file);
            if (!file.open(QIODevice::ReadOnly))
                return file.errorString();
            try {
                auto opened = std::make_shared<PreviewSource>(PdfDocument::open(file.readAll()));
                for (int i = 0; i < opened->document.page_count(); ++i) {
                    try {
                        bounds.push_back(opened->document.page_bounds(i));
                    } catch (const std::exception&) {
                        bounds.push_back(PdfRect{0.0, 0.0, 595.0, 842.0});
                    }
                }
                source = std::move(opened);
            } catch (const std::exception& failure) {
                return QString::fromUtf8(failure.what());
            }
            return {};
        });
    if (error == QStringLiteral("Saving was cancelled."))
        return;
    if (!error.isEmpty() || !source) {
        win.prompts.warning(&win, QStringLiteral("Quote"),
                            QStringLiteral("Could not make the preview:\n%1").arg(error));
        return;
    }

    QDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("quote_preview_dialog"));
    dialog.setWindowTitle(QStringLiteral("Quote preview"));
    dialog.resize(980, 760);
    auto* layout = new QVBoxLayout(&dialog);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    auto* pages = new QuotePreviewPages(std::move(source), std::move(bounds), scroll);
    pages->setObjectName(QStringLiteral("quote_preview"));
    scroll->setWidget(pages);
    layout->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* print = buttons->addButton(QStringLiteral("Print..."), QDialogButtonBox::ActionRole);
    QPushButton* pdf = buttons->addButton(QStringLiteral("Save PDF..."), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    KelvoranQt* w = &win;
    QObject::connect(print, &QPushButton::clicked, &dialog, [w, &dialog] { print_quote(*w, &dialog); });
    QObject::connect(pdf, &QPushButton::clicked, &dialog, [w, &dialog] { save_quote_pdf(*w, &dialog); });
    layout->addWidget(buttons);
    win.prompts.run_dialog(dialog);
}

} // namespace kelvoran::ui::quote_controller
