#pragma once
// Optical character recognition of a page rectangle by the tesseract program, with its default
// language and settings. The program gets a PNG file of our own as its one input and is run with an
// argument list (never through a shell), under a time limit the caller can cut short.

#include "kelvoran/pdf/pdf_types.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvoran {

class PdfDocument;

struct OcrResult
{
    // The recognised text; empty on failure.
    QString text;
    // "OCR unavailable: ..." when the recognition could not run or failed; empty otherwise.
    QString note;

    bool ok() const { return note.isEmpty(); }
};

class TesseractOcr
{
public:
    // Polled about every 30 ms while the program runs (a busy dialog keeps the window painting
    // here); false stops the program.
    std::function<bool()> keep_waiting;
    int time_limit_ms = 120000;
    // The rendered image stays under this many pixels, by a lower resolution where needed.
    double max_pixels = 40.0e6;
    // Where the program is looked for by name (an empty list: nowhere); the process's PATH when not
    // given.
    std::optional<QStringList> search_dirs;

    // The program: the one used last while it exists, KV_TESSERACT_CMD when that file exists, the
    // usual Windows install folders, "tesseract" on the search path. Empty when none is found.
    QString find_program() const;

    // The text of a page rectangle rendered at `dpi`, turned by `rotation`.
    OcrResult read_region(const PdfDocument& doc, int page_index, const PdfRect& rect, double dpi,
                          int rotation);
    // The text of an image.
    OcrResult read_image(const QImage& image, double dpi);

    // The zoom (pixels per point) for a rectangle at `dpi`, lowered so that the image keeps under
    // `max_pixels`.
    static double zoom_for(const PdfRect& rect, double dpi, double max_pixels);

private:
    OcrResult run_program(const QString& program, const QString& image_path);
    QString last_program_;
};

} // namespace kelvoran
