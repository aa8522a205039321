#pragma once
// The quote on paper: the printer every quote output uses (A4 at 96 dpi, the whole sheet), the two
// ways of painting it (blocks at their designed places with the table flowing on, or one rich-text
// document broken into pages) and the PDF file written from the same pages.

#include "kelvoran/base/json_io.h"

#include <QColor>
#include <QFont>
#include <QPrinter>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class QPainter;

namespace kelvoran::ui {

std::unique_ptr<QPrinter> _make_quote_printer(QPrinter::OutputFormat format = QPrinter::NativeFormat);

// Word-wrapped from the top of the rectangle, aligned "left", "right" or "center"; the painter's
// font and pen are as they were afterwards.
void _draw_wrapped_text(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                        const QColor& color, const QString& align);

// Told how far painting has come: (pages painted, pages in all), (0, 0) before the layout is known.
// Returning false stops painting after the page in hand.
using QuotePrintProgress = std::function<bool(int done, int total)>;

// Paints every page of the quote (settings, all rows, logo) on the printer; the number of pages
// (the pages painted when progress stopped it early).
int _print_quote_document(QPrinter& printer, const Json& settings, const Json& rows, const Json& logo,
                          const QuotePrintProgress& progress = {});

// Writes the quote's pages to a PDF file through a temporary file renamed over the target, so an
// earlier file stays whole on failure. Empty on success, else the reason.
// Stopped by progress, it writes nothing and says "Saving was cancelled.".
QString write_quote_pdf(const QString& path, const Json& settings, const Json& rows, const Json& logo,
                        const QuotePrintProgress& progress = {});
// The same on a printer of _make_quote_printer(QPrinter::PdfFormat). The printer is made on the GUI
// thread (its set-up asks the platform); the painting may then run on a worker that alone uses it.
QString write_quote_pdf(QPrinter& printer, const QString& path, const Json& settings, const Json& rows,
                        const Json& logo, const QuotePrintProgress& progress = {});

} // namespace kelvoran::ui

class QWidget;

namespace kelvoran::ui {

class KelvoranQt;

namespace quote_controller {

// "Quote preview": the pages as they print, with "Print..." and "Save PDF..." beside "Close".
void preview_quote(KelvoranQt& win);
// Asks for a PDF path and writes the quote there, the pages painted on a worker from a copy of the
// quote while the window keeps answering, behind a window-modal box with Cancel after 300 ms. The
// path written; empty when cancelled or failed, and at once while an earlier save still runs.
QString save_quote_pdf(KelvoranQt& win, QWidget* parent);
// "Print...": asks for the printer, then paints the pages on it on a worker from a copy of the
// quote, behind the same box with Cancel (a cancelled job is dropped where the printer's engine can
// drop it, and a print to a file leaves no file). True when every page was painted; false when
// cancelled, refused (a save or print still runs) or failed.
bool print_quote(KelvoranQt& win, QWidget* parent);

} // namespace quote_controller

} // namespace kelvoran::ui
