#pragma once
// The text of a PDF file the program wrote, page by page, as MuPDF reads it back.

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/region_text.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace kelvoran::testing {

// The text of each page of a PDF file, as MuPDF reads it back.
inline QStringList pdf_page_texts(const QString& file)
{
    QFile pdf(file);
    if (!pdf.open(QIODevice::ReadOnly))
        return {};
    const PdfDocument document = PdfDocument::open(pdf.readAll());
    QStringList pages;
    for (int i = 0; i < document.page_count(); ++i) {
        // Blanks as the text reader folds them, and the "ff" the fonts join into one glyph.
        // Qt's PDF writer gives the blank glyph no character, so MuPDF reads it as U+FFFD.
        QString text = extract_text_from_rect(document, i, document.page_bounds(i));
        text.replace(QChar(0xfffd), QLatin1Char(' '));
        text = normalize_attempt_text(text);
        text.replace(QChar(0xfb00), QLatin1String("ff"));
        pages.push_back(text);
    }
    return pages;
}

} // namespace kelvoran::testing
