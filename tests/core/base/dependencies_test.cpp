// Each declared library is linked and answers a smallest real call, so that later work never has to
// fight the build.

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/services/mail_transport.h"
#include "kelvoran/base/text_fold.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// A two-page PDF written by hand; the byte offsets of the cross-reference table are computed, so
// MuPDF reads it without falling back to its repair path.
QByteArray two_page_pdf()
{
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1224 792] /Rotate 90 >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

TEST(Dependencies, MupdfOpensPdfFromMemory)
{
    EXPECT_TRUE(kelvoran::mupdf_version().startsWith(QStringLiteral("1.")));
    const kelvoran::PdfDocument doc = kelvoran::PdfDocument::open(two_page_pdf());
    EXPECT_EQ(doc.page_count(), 2);
}

TEST(Dependencies, MupdfRefusalBecomesPdfError)
{
    EXPECT_THROW(kelvoran::PdfDocument::open(QByteArray("this is not a PDF at all")), kelvoran::PdfError);
    EXPECT_THROW(kelvoran::PdfDocument::open(QByteArray()), kelvoran::PdfError);
}

TEST(Dependencies, MupdfReadsRealDrawing)
{
    const QString dir = kelvoran::testing::samples_dir();
    if (dir.isEmpty())
        GTEST_SKIP() << "sample drawings folder ../shared/samples/plans is not beside this clone";
    QFile file(QDir(dir).filePath(QStringLiteral("house-first-floor.pdf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const kelvoran::PdfDocument doc = kelvoran::PdfDocument::open(file.readAll());
    EXPECT_EQ(doc.page_count(), 1);
}

TEST(Dependencies, IcuFoldsCaseFully)
{
    EXPECT_TRUE(kelvoran::equals_folded(QStringLiteral("straße"), QStringLiteral("STRASSE")));
    EXPECT_FALSE(kelvoran::equals_folded(QStringLiteral("strasse"), QStringLiteral("straşe")));
    // Compatibility forms fold to their plain letters.
    EXPECT_EQ(kelvoran::normalize_nfkc(QStringLiteral("ﬁ²")), QStringLiteral("fi2"));
}

TEST(Dependencies, CurlCarriesSmtpOverTls)
{
    const auto info = kelvoran::services::transport_info();
    EXPECT_FALSE(info.curl_version.isEmpty());
    EXPECT_TRUE(info.supports_tls);
    EXPECT_TRUE(info.supports_smtp);
    EXPECT_TRUE(info.supports_smtps);
}

#include "kelvoran/geometry/geometry_utils.h"

TEST(Dependencies, GeosBuffersWithMitreJoins)
{
    const kelvoran::Polygon square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{4, 4}, {6, 4}, {6, 6}, {4, 6}}}};
    EXPECT_NEAR(kelvoran::polygon_area(square), 96.0, 1e-9);
    // Mitre joins keep the corners square: growing by 1 gives a 12 x 12 square, the hole shrinks to 0.
    const auto grown = kelvoran::buffer_polygon(square, 1.0);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_NEAR(kelvoran::polygon_area(grown[0]), 144.0, 1e-9);
    EXPECT_TRUE(grown[0].holes.empty());
    // Shrinking a thin strip past its half width leaves nothing.
    const kelvoran::Polygon strip{{{0, 0}, {10, 0}, {10, 1}, {0, 1}}, {}};
    EXPECT_TRUE(kelvoran::buffer_polygon(strip, -0.6).empty());
    EXPECT_TRUE(kelvoran::buffer_polygon(kelvoran::Polygon{{{0, 0}, {1, 1}}, {}}, 1.0).empty());
}
