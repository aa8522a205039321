#pragma once
// The one module that talks to MuPDF. Nothing else includes a MuPDF header: documents are opened
// from bytes that the caller's registry keeps alive, and MuPDF's errors become PdfError here.

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

namespace kelvoran {

class PdfError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The MuPDF library version this build uses (FZ_VERSION).
QString mupdf_version();

class PdfDocument
{
public:
    // Opens a PDF held in memory. The bytes are shared (implicitly, by QByteArray) with the document
    // for as long as it lives, since MuPDF reads them lazily. Throws PdfError when MuPDF refuses them.
    static PdfDocument open(const QByteArray& bytes);

    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    int page_count() const;
    const QByteArray& bytes() const;

private:
    struct Impl;
    explicit PdfDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace kelvoran
