// The MuPDF wrapper on PDFs the tests write themselves and on the real drawings: page geometry,
// rendering whole pages and clips, contexts cloned for worker threads, and the vector drawings.

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_geometry.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <mupdf/fitz.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace kelvoran;

namespace {

QByteArray one_page(const PdfRect& media_box, int rotate, const QByteArray& content)
{
    return write_simple_pdf({PdfPageSpec{media_box, rotate, content}});
}

// Centre of the dark pixels of an image, or (-1, -1) when there are none.
QPointF dark_centroid(const QImage& image)
{
    double sx = 0, sy = 0;
    long n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
        }
    }
    return n == 0 ? QPointF(-1, -1) : QPointF(sx / n, sy / n);
}

bool ink_near(const QImage& image, double x, double y, int radius)
{
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = static_cast<int>(std::floor(x)) + dx;
            const int py = static_cast<int>(std::floor(y)) + dy;
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height() &&
                qGray(image.pixel(px, py)) < 200)
                return true;
        }
    }
    return false;
}

QByteArray sample_bytes(const QString& name)
{
    const QString dir = kelvoran::testing::samples_dir();
    if (dir.isEmpty())
        return {};
    QFile file(QDir(dir).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Line work with slopes, curves and fills, so that anti-aliased edges land on many pixels.
QByteArray busy_content()
{
    QByteArray c = "1 w ";
    for (int i = 0; i < 40; ++i)
        c += QByteArray::number(5 + i * 4.3) + " 5 m " + QByteArray::number(190 - i * 2.1) + " 140 l S ";
    c += "0.2 0.4 0.8 rg 30 30 m 60 120 150 -20 170 90 c h f 0.5 g 80 60 33.3 21.7 re f ";
    return c;
}

} // namespace

TEST(PdfEngine, ReportsPageBoundsAndTheirOwnRotation)
{
    const QByteArray bytes = write_simple_pdf({
        PdfPageSpec{{0, 0, 612, 792}, 0, ""},
        PdfPageSpec{{100, 200, 500, 500}, 90, ""},
        PdfPageSpec{{0, 0, 300, 200}, -90, ""},
    });
    const PdfDocument doc = PdfDocument::open(bytes);
    ASSERT_EQ(doc.page_count(), 3);
    const PdfRect first = doc.page_bounds(0);
    EXPECT_DOUBLE_EQ(first.width(), 612);
    EXPECT_DOUBLE_EQ(first.height(), 792);
    // The page's own /Rotate turns its rectangle; the user rotation comes on top of this space.
    const PdfRect turned = doc.page_bounds(1);
    EXPECT_DOUBLE_EQ(turned.width(), 300);
    EXPECT_DOUBLE_EQ(turned.height(), 400);
    EXPECT_EQ(doc.page_rotation(0), 0);
    EXPECT_EQ(doc.page_rotation(1), 90);
    EXPECT_EQ(doc.page_rotation(2), 270);
    EXPECT_THROW(doc.page_bounds(3), PdfError);
    EXPECT_THROW(doc.page_bounds(-1), PdfError);
    EXPECT_THROW(doc.render(5, 1.0), PdfError);
    EXPECT_THROW(doc.render(0, 0.0), PdfError);
    EXPECT_EQ(doc.bytes(), bytes);
}

// A small black square is rendered where the page-to-scene mapping puts it, at every rotation and
// for a media box that does not start at the origin.
TEST(PdfEngine, RenderPutsInkWhereTheMappingSays)
{
    struct Case
    {
        PdfRect media;
        int user_rotation;
    };
    const Case cases[] = {
        {{0, 0, 200, 100}, 0},     {{0, 0, 200, 100}, 90},    {{0, 0, 200, 100}, 180},
        {{0, 0, 200, 100}, 270},   {{50, -30, 250, 70}, 0},   {{50, -30, 250, 70}, 90},
        {{50, -30, 250, 70}, 180}, {{50, -30, 250, 70}, 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "origin " << c.media.x0 << "," << c.media.y0 << " rotation " << c.user_rotation);
        // A 6 x 6 square centred 30 pt right of and 20 pt above the media box's lower-left corner.
        const double ux = c.media.x0 + 30, uy = c.media.y0 + 20;
        const QByteArray content =
            "0 g " + QByteArray::number(ux - 3) + " " + QByteArray::number(uy - 3) + " 6 6 re f";
        const PdfDocument doc = PdfDocument::open(one_page(c.media, 0, content));
        const PdfRect bounds = doc.page_bounds(0);
        const double zoom = 2.5;
        const PdfRaster raster = doc.render(0, zoom, c.user_rotation);
        const bool quarter = c.user_rotation == 90 || c.user_rotation == 270;
        EXPECT_EQ(raster.image.format(), QImage::Format_RGB888);
        EXPECT_EQ(raster.image.width(), std::lround((quarter ? 100 : 200) * zoom));
        EXPECT_EQ(raster.image.height(), std::lround((quarter ? 200 : 100) * zoom));
        EXPECT_EQ(raster.x, 0);
        EXPECT_EQ(raster.y, 0);
        // Page space is y-down from the top of the media box.
        const PdfPoint centre{ux - c.media.x0, c.media.y1 - uy};
        const Point expected = pdf_to_scene(centre, bounds, zoom, c.user_rotation);
        const QPointF found = dark_centroid(raster.image);
        EXPECT_NEAR(found.x(), expected.x, 0.6);
        EXPECT_NEAR(found.y(), expected.y, 0.6);
        EXPECT_EQ(qGray(raster.image.pixel(1, 1)), 255);
    }
}

TEST(PdfEngine, ClipRenderMatchesTheSameRegionOfTheFullRender)
{
    const PdfDocument doc = PdfDocument::open(one_page({0, 0, 200, 150}, 0, busy_content()));
    for (int rotation : {0, 90, 270}) {
        SCOPED_TRACE(rotation);
        const double zoom = 3.0;
        const PdfRaster full = doc.render(0, zoom, rotation);
        const PdfRect clip{31.25, 17.5, 120.0, 82.75};
        const PdfRaster part = doc.render(0, zoom, rotation, clip);
        // The clip's place in the full raster is where the mapping puts its corners.
        const QRectF expected = PageMapping{doc.page_bounds(0), zoom, rotation}.pdf_rect_to_scene(clip);
        EXPECT_NEAR(part.x, expected.left(), 1.0);
        EXPECT_NEAR(part.y, expected.top(), 1.0);
        EXPECT_NEAR(part.image.width(), expected.width(), 2.0);
        EXPECT_NEAR(part.image.height(), expected.height(), 2.0);
        int worst = 0;
        long inked = 0;
        for (int y = 0; y < part.image.height(); ++y) {
            for (int x = 0; x < part.image.width(); ++x) {
                const QRgb a = part.image.pixel(x, y);
                const QRgb b = full.image.pixel(x + part.x, y + part.y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
                inked += qGray(a) < 200;
            }
        }
        // MuPDF starts edges that enter through the clip's border up to one sub-pixel (1/17 px)
        // apart, which shifts anti-aliased coverage by about 15 levels there; a misplaced clip
        // would differ by whole pixels of ink.
        EXPECT_LE(worst, 32);
        EXPECT_GT(inked, 1000);
    }
}

TEST(PdfEngine, PngBytesDecodeToTheRaster)
{
    const PdfDocument doc = PdfDocument::open(one_page({0, 0, 200, 150}, 0, busy_content()));
    const PdfRect clip{10, 10, 90, 60};
    const QImage decoded = QImage::fromData(doc.render_png(0, 2.0, 90, clip), "PNG");
    const QImage direct = doc.render(0, 2.0, 90, clip).image;
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB888), direct);
}

TEST(PdfEngine, ClonedContextsRenderConcurrently)
{
    const QByteArray bytes = one_page({0, 0, 200, 150}, 0, busy_content());
    const QImage reference = PdfDocument::open(bytes).render(0, 2.0, 90).image;
    // A context without locks cannot be shared out to threads.
    EXPECT_FALSE(PdfContext::create().has_locks());
    EXPECT_THROW(PdfContext::create().clone(), PdfError);

    const PdfContext base = PdfContext::create_locked_base();
    ASSERT_TRUE(base.has_locks());
    int matches[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            const PdfContext mine = base.clone();
            const PdfDocument doc = PdfDocument::open(mine, bytes);
            for (int i = 0; i < 12; ++i)
                matches[t] += doc.render(0, 2.0, 90).image == reference;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(matches[0], 12);
    EXPECT_EQ(matches[1], 12);
}

// Runs the bands on threads of their own, all at once, recording which bands ran.
struct ThreadedBands
{
    std::mutex mutex;
    std::multiset<int> ran;
    int calls = 0;

    std::function<void(int, const std::function<void(int)>&)> runner()
    {
        return [this](int count, const std::function<void(int)>& band) {
            ++calls;
            std::vector<std::thread> threads;
            for (int i = 0; i < count; ++i) {
                threads.emplace_back([this, &band, i] {
                    band(i);
                    std::lock_guard<std::mutex> lock(mutex);
                    ran.insert(i);
                });
            }
            for (std::thread& thread : threads)
                thread.join();
        };
    }
};

int max_channel_difference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

TEST(PdfEngine, BandsOfOneDisplayListMakeTheSameRaster)
{
    const QByteArray bytes = one_page({0, 0, 200, 150}, 0, busy_content());
    const QImage reference = PdfDocument::open(bytes).render(0, 3.0, 90).image;
    const PdfContext base = PdfContext::create_locked_base();
    const PdfDocument doc = PdfDocument::open(base.clone(), bytes);

    struct Case
    {
        int bands;
        RasterFormat format;
    };
    for (const Case c : {Case{1, RasterFormat::Rgb32}, Case{7, RasterFormat::Rgb32},
                         Case{3, RasterFormat::Rgb888}, Case{100000, RasterFormat::Rgb32}}) {
        SCOPED_TRACE(c.bands);
        ThreadedBands runner;
        RenderControl control;
        control.bands = c.bands;
        control.run_bands = runner.runner();
        control.format = c.format;
        const QImage image = doc.render(0, 3.0, 90, std::nullopt, control).image;
        ASSERT_EQ(image.size(), reference.size());
        const int bands = std::min(c.bands, image.height());
        EXPECT_EQ(runner.calls, bands > 1 ? 1 : 0);
        // A whole page in bands has one task more, which makes the page's strips.
        EXPECT_EQ(int(runner.ran.size()), bands > 1 ? bands + 1 : 0);
        EXPECT_EQ(int(std::set<int>(runner.ran.begin(), runner.ran.end()).size()), int(runner.ran.size()))
            << "each band once";
        EXPECT_EQ(image.format(),
                  c.format == RasterFormat::Rgb888 ? QImage::Format_RGB888 : QImage::Format_RGB32);
        // Each band draws the page through its own scissor, which moves anti-aliased edges by a
        // shade (as a clip does); the picture is the same, without a seam or a shifted band.
        EXPECT_LE(max_channel_difference(image, reference), 32);
        const QPointF centre = dark_centroid(image), expected = dark_centroid(reference);
        EXPECT_NEAR(centre.x(), expected.x(), 0.05);
        EXPECT_NEAR(centre.y(), expected.y(), 0.05);
        for (int band = 1; band < bands; ++band) {
            // The rows on both sides of a seam carry the same ink as in the single render.
            const int seam = static_cast<int>(static_cast<long long>(image.height()) * band / bands);
            for (int y : {seam - 1, seam}) {
                int ours = 0, theirs = 0;
                for (int x = 0; x < image.width(); ++x) {
                    ours += qGray(image.pixel(x, y)) < 128;
                    theirs += qGray(reference.pixel(x, y)) < 128;
                }
                EXPECT_NEAR(ours, theirs, 2 + theirs / 10) << "row " << y;
            }
        }
    }

    // A document of a context without locks draws in one band whatever is asked.
    ThreadedBands unused;
    RenderControl control;
    control.bands = 4;
    control.run_bands = unused.runner();
    EXPECT_EQ(PdfDocument::open(bytes).render(0, 3.0, 90, std::nullopt, control).image, reference);
    EXPECT_EQ(unused.calls, 0);
}

TEST(PdfEngine, ARasterOfManyMegabytesIsTheSamePictureAsItsParts)
{
    // Rasters this large take memory of their own (in huge pages where the system has them) and
    // are made white band by band; small clips of the same page take the ordinary image memory. A
    // width whose RGB rows need padding checks that the rows keep the image's own stride.
    const QByteArray bytes = one_page({0, 0, 201, 150}, 0, busy_content());
    const PdfContext base = PdfContext::create_locked_base();
    const PdfDocument doc = PdfDocument::open(base.clone(), bytes);
    constexpr double kZoom = 10.0;
    struct Case
    {
        RasterFormat format;
        int bands;
    };
    for (const Case c : {Case{RasterFormat::Rgb888, 1}, Case{RasterFormat::Rgb32, 1},
                         Case{RasterFormat::Rgb888, 5}, Case{RasterFormat::Rgb32, 6}}) {
        SCOPED_TRACE(::testing::Message() << "format " << int(c.format) << ", bands " << c.bands);
        ThreadedBands runner;
        RenderControl control;
        control.format = c.format;
        control.bands = c.bands;
        control.run_bands = runner.runner();
        const QImage whole = doc.render(0, kZoom, 0, std::nullopt, control).image;
        ASSERT_EQ(whole.size(), QSize(2010, 1500));
        ASSERT_GT(whole.sizeInBytes(), qsizetype(8) << 20);
        EXPECT_EQ(whole.bytesPerLine(), QImage(whole.width(), 1, whole.format()).bytesPerLine());
        // Paper where nothing is drawn, in every band.
        for (int y : {0, 700, 1499})
            EXPECT_EQ(whole.pixel(2009, y) & 0xffffff, 0xffffffu) << "row " << y;
        for (const PdfRect clip :
             {PdfRect{100, 0, 140, 30}, PdfRect{80, 60, 120, 95}, PdfRect{160, 120, 201, 150}}) {
            const PdfRaster part = doc.render(0, kZoom, 0, clip);
            ASSERT_LT(part.image.sizeInBytes(), qsizetype(8) << 20);
            int worst = 0, ink_whole = 0, ink_part = 0;
            for (int y = 0; y < part.image.height(); ++y) {
                for (int x = 0; x < part.image.width(); ++x) {
                    const int a = qGray(part.image.pixel(x, y));
                    const int b = qGray(whole.pixel(x + part.x, y + part.y));
                    worst = std::max(worst, std::abs(a - b));
                    ink_part += a < 128;
                    ink_whole += b < 128;
                }
            }
            EXPECT_LE(worst, 32) << "clip at " << clip.x0 << ", " << clip.y0;
            EXPECT_GT(ink_part, 100) << "clip at " << clip.x0 << ", " << clip.y0;
            EXPECT_NEAR(ink_whole, ink_part, 2 + ink_part / 50);
        }
    }
}

TEST(PdfEngine, ARasterInMemoryOfAnEarlierOneIsTheSameAsInFreshMemory)
{
    // A page painted black all over leaves its memory dark; the next raster of that size drawn into
    // it must be the page it shows, in one band and in several, and not a trace of the one before.
    const QByteArray dark = one_page({0, 0, 200, 150}, 0, "0 g 0 0 200 150 re f");
    const QByteArray busy = one_page({0, 0, 200, 150}, 0, busy_content());
    const PdfContext base = PdfContext::create_locked_base();
    constexpr double kZoom = 10.0;
    for (int bands : {1, 5}) {
        SCOPED_TRACE(bands);
        RasterMemoryPool pool;
        ThreadedBands runner;
        RenderControl control;
        control.format = RasterFormat::Rgb32;
        control.bands = bands;
        control.run_bands = runner.runner();
        control.memory = &pool;
        const uchar* dark_bits = nullptr;
        {
            const QImage first =
                PdfDocument::open(base.clone(), dark).render(0, kZoom, 0, std::nullopt, control).image;
            ASSERT_EQ(first.pixel(1000, 700) & 0xffffff, 0u);
            dark_bits = first.constBits();
            EXPECT_EQ(pool.idle_blocks(), 0);
        }
        EXPECT_EQ(pool.idle_blocks(), 1) << "the memory went back to the pool";
        EXPECT_GE(pool.idle_bytes(), std::size_t(2000 * 4 * 1500));
        const QImage again =
            PdfDocument::open(base.clone(), busy).render(0, kZoom, 0, std::nullopt, control).image;
        EXPECT_EQ(again.constBits(), dark_bits) << "the render took the memory kept";
        EXPECT_EQ(pool.idle_blocks(), 0);
        control.memory = nullptr;
        const QImage fresh =
            PdfDocument::open(base.clone(), busy).render(0, kZoom, 0, std::nullopt, control).image;
        EXPECT_TRUE(again == fresh);
    }
}

TEST(PdfEngine, TheRasterMemoryPoolKeepsTheBlocksHandedBackLastWithinItsLimits)
{
    const QByteArray bytes = one_page({0, 0, 200, 150}, 0, "0 g 10 10 20 20 re f");
    const PdfDocument doc = PdfDocument::open(bytes);
    // 2000 x 1500 pixels of 32 bits: a little over 12 MB of memory for each raster.
    constexpr std::size_t kRaster = 2000 * 4 * 1500;
    struct Case
    {
        std::size_t max_bytes;
        int max_blocks;
        int rasters;
        int idle;
    };
    for (const Case c : {Case{std::size_t(160) << 20, 2, 3, 2}, Case{std::size_t(160) << 20, 4, 3, 3},
                         Case{kRaster + (std::size_t(4) << 20), 4, 3, 1}, Case{kRaster / 2, 4, 2, 0},
                         Case{std::size_t(160) << 20, 0, 2, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.max_bytes << " bytes, " << c.max_blocks << " blocks");
        RasterMemoryPool pool(c.max_bytes, c.max_blocks);
        RenderControl control;
        control.format = RasterFormat::Rgb32;
        control.memory = &pool;
        {
            std::vector<QImage> images;
            for (int i = 0; i < c.rasters; ++i)
                images.push_back(doc.render(0, 10.0, 0, std::nullopt, control).image);
            std::set<const uchar*> distinct;
            for (const QImage& image : images)
                distinct.insert(image.constBits());
            EXPECT_EQ(int(distinct.size()), c.rasters) << "rasters alive at once never share memory";
        }
        EXPECT_EQ(pool.idle_blocks(), c.idle);
        EXPECT_LE(pool.idle_bytes(), c.max_bytes);
        pool.clear();
        EXPECT_EQ(pool.idle_blocks(), 0);
        EXPECT_EQ(pool.idle_bytes(), 0u);
    }
    // Small rasters take ordinary image memory and are never kept.
    RasterMemoryPool pool;
    RenderControl control;
    control.memory = &pool;
    (void)doc.render(0, 2.0, 0, std::nullopt, control);
    EXPECT_EQ(pool.idle_blocks(), 0);
    // A raster may outlive its pool.
    QImage survivor;
    {
        RasterMemoryPool gone;
        control.memory = &gone;
        survivor = doc.render(0, 10.0, 0, std::nullopt, control).image;
    }
    EXPECT_EQ(survivor.size(), QSize(2000, 1500));
    EXPECT_EQ(survivor.pixel(1999, 0) & 0xffffff, 0xffffffu);
    survivor = QImage();
}

// A stream object: the dictionary's entries, its length and the data.
QByteArray stream_object(const QByteArray& entries, const QByteArray& data)
{
    return "<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// A PDF of these objects, numbered from 1 (the first the catalog), with their offsets.
QByteArray pdf_of_objects(const std::vector<QByteArray>& objects)
{
    QByteArray pdf = "%PDF-1.7\n";
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qsizetype(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(qsizetype(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qsizetype(objects.size() + 1)) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A page with what a drawing may hold beyond plain paths: text, a tiling pattern, a shading, a soft
// mask, a blend group, clips, and thick mitred strokes that cross the whole page. Its objects are
// written here by hand with their offsets.
QByteArray rich_page()
{
    const QByteArray content = "q 0.9 0.2 0.2 rg 20 w 0 J 0 j 10 M 10 140 m 100 8 l 190 140 l S Q "
                               "q /Pattern cs /P1 scn 10 10 80 60 re f Q "
                               "q 110 10 80 60 re W n /Sh1 sh Q "
                               "q /GS1 gs 0 0 1 rg 110 80 60 50 re f Q "
                               "q /GS2 gs 0.2 0.7 0.2 rg 60 30 90 90 re f Q "
                               "q 30 60 60 40 re W n 0.3 g 0 0 200 150 re f Q "
                               "BT /F1 22 Tf 0 g 14 112 Td (Strips) Tj ET "
                               "q 0.5 w 0 g 0 75 m 200 75.3 l S 100 0 m 100.4 150 l S Q ";
    const QByteArray mask_form = "/Sh2 sh";
    const QByteArray cell = "0 0 1 rg 0 0 4 4 re f 1 0 0 rg 5 5 3 3 re f";
    const std::vector<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R /Resources << "
        "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
        "/Pattern << /P1 5 0 R >> /Shading << /Sh1 6 0 R >> "
        "/ExtGState << /GS1 << /SMask << /S /Luminosity /G 7 0 R >> >> /GS2 << /BM /Multiply /ca 0.6 >> >> "
        ">> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >> "
        "/Length " +
            QByteArray::number(cell.size()) + " >>\nstream\n" + cell + "\nendstream",
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [110 10 190 70] /Extend [true true] /Function << "
        "/FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.4 0.8] /N 1 >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 150] /Group << /S /Transparency /CS /DeviceGray >> "
        "/Resources << /Shading << /Sh2 << /ShadingType 2 /ColorSpace /DeviceGray /Coords [110 0 170 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> >> /Length " +
            QByteArray::number(mask_form.size()) + " >>\nstream\n" + mask_form + "\nendstream",
    };
    return pdf_of_objects(objects);
}

TEST(PdfEngine, BandsDrawnFromTheStripsOfAPageMakeTheSameRaster)
{
    // A whole page in bands draws each band from the list of its own strip of the page; a part of
    // a page replays the page's one list in every band. Through the same band scissors the two must
    // give the same pixels: whatever reaches a band by its bounds, a margin or a pattern cell is in
    // its strip, at every turn, zoom and band count. One document renders the table in turn, so
    // strips kept from a render serve the next where they may (a higher zoom, the same turn and
    // count) and are made anew where they may not.
    const QByteArray bytes = rich_page();
    const PdfContext base = PdfContext::create_locked_base();
    const PdfDocument doc = PdfDocument::open(base.clone(), bytes);
    const PdfDocument shared = PdfDocument::open(base.clone(), bytes);
    const PdfRect page = doc.page_bounds(0);
    struct Case
    {
        double zoom;
        int rotation;
        int bands;
        int tasks;
    };
    const Case cases[] = {{2.0, 0, 6, 7},    {3.0, 0, 6, 6},    {1.5, 0, 6, 7},     {3.0, 90, 6, 7},
                          {3.0, 0, 17, 18},  {4.0, 270, 9, 10}, {1.0, 180, 40, 41}, {6.0, 90, 23, 24},
                          {8.0, 90, 23, 23}, {2.0, 90, 23, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "zoom " << c.zoom << ", rotation " << c.rotation << ", bands " << c.bands);
        ThreadedBands runner, shared_runner;
        RenderControl control;
        control.bands = c.bands;
        control.format = RasterFormat::Rgb32;
        control.run_bands = runner.runner();
        const PdfRaster strips = doc.render(0, c.zoom, c.rotation, std::nullopt, control);
        control.run_bands = shared_runner.runner();
        const PdfRaster whole = shared.render(0, c.zoom, c.rotation, page, control);
        ASSERT_EQ(strips.image.size(), whole.image.size());
        EXPECT_EQ(strips.x, whole.x);
        EXPECT_EQ(strips.y, whole.y);
        EXPECT_EQ(int(runner.ran.size()), c.tasks) << "one more task where the strips are made";
        EXPECT_TRUE(strips.image == whole.image);
        // Not a blank page, in any band.
        for (int band = 0; band < c.bands; ++band) {
            const int row = static_cast<int>(static_cast<long long>(strips.image.height()) * (2 * band + 1) /
                                             (2 * c.bands));
            int ink = 0;
            for (int x = 0; x < strips.image.width(); ++x)
                ink += qGray(strips.image.pixel(x, row)) < 250;
            EXPECT_GT(ink, 0) << "band " << band;
        }
    }
}

// Thousands of short strokes all over the page, so that every strip's list is published in many
// parts while the page is read, inside clips, a transparency group and a soft mask that stay open
// across those parts; and, inside an empty clip, blue strokes that must never show.
QByteArray many_part_page()
{
    const auto strokes = [](int count, int seed) {
        QByteArray c;
        for (int i = 0; i < count; ++i) {
            const int x = (i * 37 + seed * 11) % 196, y = (i * 53 + seed * 7) % 146;
            c += QByteArray::number(x) + ' ' + QByteArray::number(y) + " m " + QByteArray::number(x + 4) +
                 ' ' + QByteArray::number(y + 3) + " l S ";
        }
        return c;
    };
    const QByteArray content = "q 0 0 200 150 re W n 0.6 w 0 G " + strokes(1500, 1) +
                               "q 60 60 0 0 re W n 0 0 1 RG 1 w " + strokes(1200, 2) + "Q " +
                               "q 10 10 180 130 re W n /Fm0 Do Q q /GS1 gs /Fm1 Do Q " + strokes(600, 4) +
                               "Q ";
    const QByteArray group = "1 0 0 RG 0.8 w " + strokes(900, 5);
    const QByteArray masked = "0 0.5 0 RG 0.8 w " + strokes(900, 3);
    const QByteArray mask = "1 g 0 0 200 75 re f";
    const QByteArray form = "/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << >> ";
    return pdf_of_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R /Resources << "
        "/XObject << /Fm0 5 0 R /Fm1 7 0 R >> /ExtGState << /GS1 << /SMask << /S /Luminosity /G 6 0 R >> >> "
        ">> "
        ">> >>",
        stream_object("", content),
        stream_object(form + "/Group << /S /Transparency >>", group),
        stream_object(form + "/Group << /S /Transparency /CS /DeviceGray >>", mask),
        stream_object(form + "/Group << /S /Transparency >>", masked),
    });
}

TEST(PdfEngine, BandsDrawingTheirStripsWhileThePageIsReadMakeTheOneShotRaster)
{
    const QByteArray bytes = many_part_page();
    const PdfContext base = PdfContext::create_locked_base();
    struct Case
    {
        double zoom;
        int rotation;
        int bands;
    };
    for (const Case c : {Case{3.0, 0, 6}, Case{3.0, 90, 6}, Case{4.0, 0, 2}, Case{2.0, 270, 11}}) {
        SCOPED_TRACE(::testing::Message()
                     << "zoom " << c.zoom << ", rotation " << c.rotation << ", bands " << c.bands);
        // Each render from a document of its own, so that no strips are kept from a render before.
        const QImage one_shot = PdfDocument::open(bytes).render(0, c.zoom, c.rotation).image;
        ThreadedBands runner, replay_runner;
        RenderControl control;
        control.bands = c.bands;
        control.run_bands = runner.runner();
        const PdfDocument doc = PdfDocument::open(base.clone(), bytes);
        const QImage streamed = doc.render(0, c.zoom, c.rotation, std::nullopt, control).image;
        ASSERT_EQ(streamed.size(), one_shot.size());
        EXPECT_EQ(int(runner.ran.size()), c.bands + 1);
        // The page's one list replayed through each band's scissor: the same pixels.
        control.run_bands = replay_runner.runner();
        const QImage replayed = PdfDocument::open(base.clone(), bytes)
                                    .render(0, c.zoom, c.rotation, doc.page_bounds(0), control)
                                    .image;
        EXPECT_TRUE(streamed == replayed);
        EXPECT_LE(max_channel_difference(streamed, one_shot), 32);
        int blue = 0, red = 0, green = 0, ink_streamed = 0, ink_one_shot = 0;
        for (int y = 0; y < streamed.height(); ++y) {
            for (int x = 0; x < streamed.width(); ++x) {
                const QRgb p = streamed.pixel(x, y);
                blue += qBlue(p) > 160 && qRed(p) < 90 && qGreen(p) < 90;
                red += qRed(p) > 160 && qGreen(p) < 90 && qBlue(p) < 90;
                green += qGreen(p) > 60 && qRed(p) < 40 && qBlue(p) < 40;
                ink_streamed += qGray(p) < 200;
                ink_one_shot += qGray(one_shot.pixel(x, y)) < 200;
            }
        }
        EXPECT_EQ(blue, 0) << "what the empty clip holds shows";
        EXPECT_GT(red, 500) << "the group";
        EXPECT_GT(green, 200) << "the masked strokes";
        EXPECT_NEAR(ink_streamed, ink_one_shot, ink_one_shot / 100);
        // Drawn again from the strips kept by the first render: the same raster.
        runner.ran.clear();
        EXPECT_TRUE(doc.render(0, c.zoom, c.rotation, std::nullopt, control).image == streamed);
    }
}

TEST(PdfEngine, PartsFromOneReplayAreThePixelsOfTheirOwnRenders)
{
    // Many small parts from one replay of the page's list, each drawing call sent only to the parts
    // it reaches: every part must be the raster its own clipped render gives, through patterns,
    // shadings, soft masks, blend groups, clips (an empty one among them) and text, at several
    // zooms and turns, at the page's edge, in parts that overlap, and in a part that reaches only
    // what a clip holds out.
    for (const QByteArray& bytes : {rich_page(), many_part_page()}) {
        const PdfDocument doc = PdfDocument::open(bytes);
        const PdfRect page = doc.page_bounds(0);
        std::vector<RenderPart> parts;
        for (int i = 0; i < 30; ++i) {
            const double x = page.x0 + (i * 37) % 190 - 5.0;
            const double y = page.y0 + (i * 23) % 140 - 3.0;
            const double side = 6.0 + (i % 5) * 9.0;
            parts.push_back(RenderPart{PdfRect{x, y, x + side, y + side * 0.7}, 1.5 + (i % 4) * 1.2});
        }
        parts.push_back(RenderPart{PdfRect{55.0, 55.0, 65.0, 65.0}, 5.0});
        parts.push_back(RenderPart{PdfRect{0.0, 0.0, 200.0, 150.0}, 1.0});
        // Past the page: white, as its own render. Nothing to draw: empty, and at no zoom.
        parts.push_back(RenderPart{PdfRect{400.0, 400.0, 420.0, 420.0}, 2.0});
        parts.push_back(RenderPart{PdfRect{20.0, 20.0, 20.0, 40.0}, 2.0});
        parts.push_back(RenderPart{PdfRect{20.0, 20.0, 40.0, 40.0}, 0.0});
        for (int rotation : {0, 90, 180}) {
            SCOPED_TRACE(::testing::Message() << "rotation " << rotation);
            const std::vector<PdfRaster> together = doc.render_parts(0, parts, rotation);
            ASSERT_EQ(together.size(), parts.size());
            int inked = 0;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "part " << i);
                std::optional<PdfRaster> alone;
                try {
                    alone = doc.render(0, parts[i].zoom, rotation, parts[i].clip);
                } catch (const PdfError&) {
                }
                if (!alone) {
                    EXPECT_TRUE(together[i].image.isNull());
                    continue;
                }
                ASSERT_FALSE(together[i].image.isNull());
                EXPECT_EQ(together[i].x, alone->x);
                EXPECT_EQ(together[i].y, alone->y);
                EXPECT_TRUE(together[i].image == alone->image);
                for (int y = 0; y < alone->image.height(); ++y)
                    for (int x = 0; x < alone->image.width(); ++x)
                        inked += qGray(alone->image.pixel(x, y)) < 200;
            }
            EXPECT_GT(inked, 1000) << "parts of a blank page prove nothing";
            EXPECT_EQ(int(std::count_if(together.begin(), together.end(),
                                        [](const PdfRaster& r) { return r.image.isNull(); })),
                      2);
        }
    }
}

TEST(PdfEngine, PartsOfAPageThatCannotBeReadFail)
{
    const PdfDocument doc = PdfDocument::open(one_page({0, 0, 200, 150}, 0, busy_content()));
    EXPECT_THROW(doc.render_parts(3, {RenderPart{PdfRect{0, 0, 10, 10}, 2.0}}), PdfError);
    EXPECT_TRUE(doc.render_parts(0, {}).empty());
}

// Page-long thick strokes: slow to draw at a high resolution.
QByteArray slow_page()
{
    QByteArray c = "40 w ";
    for (int i = 0; i < 3000; ++i)
        c += QByteArray::number(i % 1684) + " 0 m " + QByteArray::number(1684 - i % 1684) + " 2384 l S ";
    return one_page({0, 0, 1684, 2384}, 0, c);
}

TEST(PdfEngine, ACancelledRenderStopsAndKeepsNothingOfItsWork)
{
    const QByteArray bytes = slow_page();
    const PdfDocument doc = PdfDocument::open(bytes);

    // Cancelled before it starts: nothing is drawn.
    {
        RenderCancel cancel;
        cancel.cancel();
        EXPECT_TRUE(cancel.cancelled());
        RenderControl control;
        control.cancel = &cancel;
        EXPECT_THROW(doc.render(0, 300 / 72.0, 0, std::nullopt, control), PdfRenderCancelled);
    }

    // Cancelled from another thread while it draws, in one band and in several: it ends early.
    const PdfContext base = PdfContext::create_locked_base();
    const PdfDocument locked = PdfDocument::open(base.clone(), bytes);
    for (int bands : {1, 4}) {
        SCOPED_TRACE(bands);
        RenderCancel cancel;
        ThreadedBands runner;
        RenderControl control;
        control.cancel = &cancel;
        control.bands = bands;
        control.run_bands = runner.runner();
        std::thread canceller([&cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            cancel.cancel();
        });
        QElapsedTimer timer;
        timer.start();
        bool cancelled = false;
        try {
            (void)locked.render(0, 600 / 72.0, 0, std::nullopt, control);
        } catch (const PdfRenderCancelled&) {
            cancelled = true;
        }
        canceller.join();
        EXPECT_TRUE(cancelled) << "the render took " << timer.elapsed() << " ms";
    }

    // The page renders whole afterwards, the same as in a document that was never cancelled: no
    // display list cut short by a cancel was kept.
    const QImage fresh = PdfDocument::open(bytes).render(0, 0.2).image;
    EXPECT_EQ(doc.render(0, 0.2).image, fresh);
    EXPECT_EQ(locked.render(0, 0.2).image, fresh);
}

TEST(PdfEngine, DocumentsOutliveTheContextHandleTheyWereOpenedWith)
{
    const QByteArray bytes = one_page({0, 0, 200, 150}, 0, busy_content());
    std::optional<PdfDocument> doc;
    {
        const PdfContext base = PdfContext::create_locked_base();
        doc.emplace(PdfDocument::open(base.clone(), bytes));
    }
    EXPECT_EQ(doc->render(0, 1.0).image.width(), 200);
}

// ---- Vector drawings ------------------------------------------------------------------------------

namespace {

struct ExpectedItem
{
    PathOp op;
    std::vector<PdfPoint> points;
};

void expect_items(const PdfDrawing& drawing, const std::vector<ExpectedItem>& expected)
{
    ASSERT_EQ(drawing.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawing.items[i].op, expected[i].op);
        ASSERT_EQ(drawing.items[i].point_count(), static_cast<int>(expected[i].points.size()));
        for (std::size_t k = 0; k < expected[i].points.size(); ++k) {
            EXPECT_NEAR(drawing.items[i].points[k].x, expected[i].points[k].x, 1e-4);
            EXPECT_NEAR(drawing.items[i].points[k].y, expected[i].points[k].y, 1e-4);
        }
    }
}

void expect_paths(const std::vector<PdfPath>& paths, const std::vector<PdfPath>& expected)
{
    ASSERT_EQ(paths.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(paths[i].size(), expected[i].size()) << "path " << i;
        for (std::size_t k = 0; k < expected[i].size(); ++k) {
            EXPECT_NEAR(paths[i][k].x, expected[i][k].x, 1e-4) << "path " << i << " point " << k;
            EXPECT_NEAR(paths[i][k].y, expected[i][k].y, 1e-4) << "path " << i << " point " << k;
        }
    }
}

PathItem item(PathOp op, std::vector<PdfPoint> points, PdfRect rect = {})
{
    PathItem it;
    it.op = op;
    for (std::size_t i = 0; i < points.size(); ++i)
        it.points[i] = points[i];
    it.rect = rect;
    return it;
}

} // namespace

// Page space is y-down, so on this 200 x 100 page the user-space point (x, y) reads (x, 100 - y).
TEST(PdfEngine, DrawingsGiveTheOperationsInOrderInPageSpace)
{
    const QByteArray content = "2 w 10 10 m 110 10 l 110 60 l h S "
                               "0 0 1 rg 20 20 50 30 re f "
                               "0 0 m 0 10 10 10 10 0 c S "
                               "q 2 0 0 2 50 50 cm 0 0 m 10 0 l S Q";
    const PdfDocument doc = PdfDocument::open(one_page({0, 0, 200, 100}, 0, content));
    const PageDrawings page = doc.drawings(0);
    ASSERT_EQ(page.drawings.size(), 4u);
    EXPECT_FALSE(page.stopped_at_limit);

    const PdfDrawing& outline = page.drawings[0];
    EXPECT_EQ(outline.kind, PdfDrawing::Kind::Stroke);
    EXPECT_NEAR(outline.line_width, 2.0, 1e-6);
    expect_items(outline, {{PathOp::Move, {{10, 90}}},
                           {PathOp::Line, {{10, 90}, {110, 90}}},
                           {PathOp::Line, {{110, 90}, {110, 40}}},
                           {PathOp::Close, {{10, 90}}}});

    const PdfDrawing& box = page.drawings[1];
    EXPECT_EQ(box.kind, PdfDrawing::Kind::Fill);
    EXPECT_NEAR(box.color[2], 1.0, 1e-3);
    EXPECT_NEAR(box.color[0], 0.0, 1e-3);
    ASSERT_EQ(box.items.size(), 1u);
    EXPECT_EQ(box.items[0].op, PathOp::Rect);
    EXPECT_EQ(box.items[0].rect, (PdfRect{20, 50, 70, 80}));

    expect_items(page.drawings[2],
                 {{PathOp::Move, {{0, 100}}}, {PathOp::Curve, {{0, 100}, {0, 90}, {10, 90}, {10, 100}}}});
    // The painting call's transform is applied: scaled by 2 and moved to (50, 50).
    expect_items(page.drawings[3], {{PathOp::Move, {{50, 50}}}, {PathOp::Line, {{50, 50}, {70, 50}}}});
    EXPECT_NEAR(page.drawings[3].line_width, 4.0, 1e-6);

    // Line work keeps its own output; the closing edge is added for snapping only.
    expect_paths(extract_linear_paths(outline), {{{10, 90}, {10, 90}, {110, 90}, {110, 90}, {110, 40}}});
    expect_paths(extract_snap_paths(outline),
                 {{{10, 90}, {10, 90}, {110, 90}, {110, 90}, {110, 40}, {10, 90}}});
    EXPECT_EQ(count_path_segments(extract_linear_paths(outline), kMinSnapSegmentPoints), 2u);
    EXPECT_EQ(count_path_segments(extract_snap_paths(outline), kMinSnapSegmentPoints), 3u);
    // A rectangle is its closed five-point outline; a lone curve gives no line work.
    const PdfPath rect_path{{20, 50}, {70, 50}, {70, 80}, {20, 80}, {20, 50}};
    expect_paths(extract_linear_paths(box), {rect_path});
    expect_paths(extract_snap_paths(box), {rect_path});
    EXPECT_TRUE(extract_linear_paths(page.drawings[2]).empty());
    EXPECT_TRUE(extract_snap_paths(page.drawings[2]).empty());
    EXPECT_EQ(page.segment_count, 3u + 4u + 1u);
}

TEST(PdfEngine, TurnedRectangleBecomesItsOutline)
{
    // Turned by 30 degrees, a rectangle is no longer one and is given as its four edges.
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    const QByteArray content = "q " + QByteArray::number(c) + " " + QByteArray::number(s) + " " +
                               QByteArray::number(-s) + " " + QByteArray::number(c) +
                               " 100 50 cm 0 0 40 20 re S Q";
    const PageDrawings page = PdfDocument::open(one_page({0, 0, 200, 100}, 0, content)).drawings(0);
    ASSERT_EQ(page.drawings.size(), 1u);
    const auto paths = extract_snap_paths(page.drawings[0]);
    ASSERT_EQ(paths.size(), 1u);
    // Move, three lines with both ends, and the closing line back to the start.
    ASSERT_EQ(paths[0].size(), 8u);
    EXPECT_NEAR(paths[0].front().x, 100, 1e-4);
    EXPECT_NEAR(paths[0].front().y, 50, 1e-4);
    EXPECT_NEAR(paths[0].back().x, 100, 1e-4);
    EXPECT_NEAR(paths[0].back().y, 50, 1e-4);
    // The second corner: 40 along the turned x axis, with y pointing down the page.
    EXPECT_NEAR(paths[0][2].x, 100 + 40 * c, 1e-3);
    EXPECT_NEAR(paths[0][2].y, 50 - 40 * s, 1e-3);
    EXPECT_EQ(count_path_segments(paths, kMinSnapSegmentPoints), 4u);
}

TEST(PdfEngine, PathsOutsideTheClipAreLeftOut)
{
    const QByteArray content =
        "q 0 0 100 100 re W n 10 10 m 90 90 l S 150 10 m 190 90 l S Q 150 10 m 190 50 l S";
    const PageDrawings page = PdfDocument::open(one_page({0, 0, 200, 100}, 0, content)).drawings(0);
    // The second line lies wholly outside the clip and cannot be seen; the third is drawn after it.
    ASSERT_EQ(page.drawings.size(), 2u);
    EXPECT_NEAR(page.drawings[0].items[0].points[0].x, 10, 1e-4);
    EXPECT_NEAR(page.drawings[1].items[0].points[0].x, 150, 1e-4);
    EXPECT_NEAR(page.drawings[1].items[1].points[1].y, 50, 1e-4);
}

// The bounds of each drawing are those MuPDF gives the path: every point a line or a curve reaches,
// control points included, and the move it starts from; a stroke's grown by its width under the
// transform, times the miter limit where joins are mitred. Worked out by hand on a 200 x 100 page,
// where the user-space point (x, y) reads (x, 100 - y).
TEST(PdfEngine, DrawingBoundsAreThoseOfThePathAsPainted)
{
    struct Case
    {
        const char* what;
        QByteArray content;
        PdfRect bounds;
    };
    const std::vector<Case> cases = {
        // The curve itself rises to y 25 only; its control points reach y 30.
        {"stroked curve, round joins", "2 w 1 j 10 10 m 10 30 40 30 40 10 c S", {8, 68, 42, 92}},
        {"filled curve", "120 10 m 120 60 180 60 180 10 c f", {120, 40, 180, 90}},
        // Scaled by 2 and moved: (50, 80) to (70, 70), grown by 0.5 x 2 x the default miter limit 10.
        {"transformed line, mitred", "q 2 0 0 2 50 20 cm 0.5 w 0 0 m 10 5 l S Q", {40, 60, 80, 90}},
        // Turned a quarter: (x, y) goes to (100 - y, 10 + x) in user space.
        {"turned curve", "q 0 1 -1 0 100 10 cm 1 w 1 j 0 0 m 0 20 30 20 30 0 c S Q", {79, 59, 101, 91}},
        {"turned rectangle", "q 0.8 0.6 -0.6 0.8 60 20 cm 0 0 20 10 re f Q", {54, 60, 76, 80}},
        // The first move is replaced by the second, the last one draws nothing: neither counts.
        {"moves that draw nothing, dashed, bevelled",
         "1 w 2 j [4 2] 0 d 150 90 m 20 20 m 30 25 l 190 5 m S",
         {19, 74, 31, 81}},
        {"miter limit 1", "0 j 1 M 3 w 100 50 m 110 50 l S", {97, 47, 113, 53}},
        {"zero width counts as 1", "0 w 1 j 10 5 m 60 5 l S", {9, 94, 61, 96}},
        // One drawing for both: the stroke's reach past the outline included.
        {"filled and stroked", "0.5 g 0 G 2 w 1 j 130 20 40 30 re B", {128, 48, 172, 82}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PageDrawings page = PdfDocument::open(one_page({0, 0, 200, 100}, 0, c.content)).drawings(0);
        ASSERT_EQ(page.drawings.size(), 1u);
        const PdfRect& b = page.drawings[0].bounds;
        EXPECT_NEAR(b.x0, c.bounds.x0, 1e-4);
        EXPECT_NEAR(b.y0, c.bounds.y0, 1e-4);
        EXPECT_NEAR(b.x1, c.bounds.x1, 1e-4);
        EXPECT_NEAR(b.y1, c.bounds.y1, 1e-4);
    }
}

namespace {

// MuPDF's own bounds of every filled and stroked path of a page, in painting order.
struct BoundsDevice
{
    fz_device super;
    std::vector<fz_rect>* bounds;
};

void bound_fill(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*,
                const float*, float, fz_color_params)
{
    reinterpret_cast<BoundsDevice*>(dev)->bounds->push_back(fz_bound_path(ctx, path, nullptr, ctm));
}

void bound_stroke(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                  fz_matrix ctm, fz_colorspace*, const float*, float, fz_color_params)
{
    reinterpret_cast<BoundsDevice*>(dev)->bounds->push_back(fz_bound_path(ctx, path, stroke, ctm));
}

// False when MuPDF cannot read the page.
bool mupdf_path_bounds(const QByteArray& pdf, std::vector<fz_rect>* out)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (ctx == nullptr)
        return false;
    fz_set_warning_callback(
        ctx, [](void*, const char*) {}, nullptr);
    bool ok = true;
    fz_buffer* buffer = nullptr;
    fz_stream* stream = nullptr;
    fz_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_device* dev = nullptr;
    fz_var(buffer);
    fz_var(stream);
    fz_var(doc);
    fz_var(page);
    fz_var(dev);
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(pdf.data()),
                                                static_cast<std::size_t>(pdf.size()));
        stream = fz_open_buffer(ctx, buffer);
        doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
        page = fz_load_page(ctx, doc, 0);
        dev = fz_new_device_of_size(ctx, sizeof(BoundsDevice));
        dev->fill_path = bound_fill;
        dev->stroke_path = bound_stroke;
        reinterpret_cast<BoundsDevice*>(dev)->bounds = out;
        fz_run_page(ctx, page, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx)
    {
        ok = false;
    }
    fz_drop_context(ctx);
    return ok;
}

} // namespace

// The same on 600 paths of every kind of step (l, c, v, y, re, h, lone and repeated moves) under
// scales, turns and skews, with every join, several widths and miter limits: each drawing's bounds
// are, to the bit, what fz_bound_path gives its path.
TEST(PdfEngine, DrawingBoundsAreMuPdfsBoundsOfEachPath)
{
    std::mt19937 random(20261229);
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto coord = [&](int span) { return QByteArray::number(pick(span * 100) / 100.0, 'f', 2) + ' '; };
    const char* transforms[] = {"",
                                "2 0 0 2 10 10 cm ",
                                "0.5 0 0 1.5 30 0 cm ",
                                "0 1 -1 0 150 5 cm ",
                                "0.8 0.6 -0.6 0.8 40 -10 cm ",
                                "1 0.3 0.2 1 0 0 cm "};
    const char* paints[] = {"f", "f*", "S", "s", "S", "S"};
    QByteArray content;
    for (int i = 0; i < 600; ++i) {
        content += "q ";
        content += transforms[pick(6)];
        content += QByteArray::number(pick(4) * 0.75) + " w " + QByteArray::number(pick(3)) + " j " +
                   QByteArray::number(1 + pick(12)) + " M ";
        content += coord(200) + coord(100) + "m ";
        const int steps = pick(7);
        for (int s = 0; s < steps; ++s) {
            switch (pick(9)) {
            case 0:
            case 1:
                content += coord(200) + coord(100) + "m ";
                break;
            case 2:
            case 3:
                content += coord(200) + coord(100) + "l ";
                break;
            case 4:
                content += coord(200) + coord(100) + coord(200) + coord(100) + coord(200) + coord(100) + "c ";
                break;
            case 5:
                content += coord(200) + coord(100) + coord(200) + coord(100) + "v ";
                break;
            case 6:
                content += coord(200) + coord(100) + coord(200) + coord(100) + "y ";
                break;
            case 7:
                content += coord(200) + coord(100) + coord(60) + coord(40) + "re ";
                break;
            default:
                content += "h ";
                break;
            }
        }
        content += paints[pick(6)];
        content += " Q\n";
    }
    const QByteArray pdf = one_page({0, 0, 200, 100}, 0, content);
    std::vector<fz_rect> expected;
    ASSERT_TRUE(mupdf_path_bounds(pdf, &expected));
    const PageDrawings page = PdfDocument::open(pdf).drawings(0, unlimited_extraction());
    // Paths MuPDF has nothing to paint for are not handed over at all; most are.
    ASSERT_GT(expected.size(), 400u);
    ASSERT_EQ(page.drawings.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const PdfRect& got = page.drawings[i].bounds;
        EXPECT_EQ(got.x0, double(expected[i].x0));
        EXPECT_EQ(got.y0, double(expected[i].y0));
        EXPECT_EQ(got.x1, double(expected[i].x1));
        EXPECT_EQ(got.y1, double(expected[i].y1));
    }
}

// A paint's RGB is what MuPDF converts it to, whatever paints came before it on the page: runs of one
// paint, a paint coming back after others, the same values in another colour space, fills and
// strokes. Each drawing's colour equals that of its paint read on a page of its own.
TEST(PdfEngine, EachPaintConvertsToItsOwnColourWhateverCameBefore)
{
    const std::vector<QByteArray> paints = {
        "0 0 1 rg", "0 0 1 rg",  "0.5 g",    "0 1 1 0 k", "0 1 1 0 k",   "0.2 0.4 0.6 rg", "0 0 1 rg",
        "0.5 g",    "1 0 0 0 k", "0 0 1 RG", "0.5 G",     "0 0 0.5 1 K", "0.5 0.5 0.5 rg", "0.5 g"};
    const auto painted = [](const QByteArray& paint, int i) {
        const QByteArray x = QByteArray::number(10 + 12 * i);
        const bool stroke = paint.endsWith("RG") || paint.endsWith('G') || paint.endsWith('K');
        return paint + " " + x + " 10 10 10 re " + (stroke ? "S\n" : "f\n");
    };
    QByteArray content;
    for (std::size_t i = 0; i < paints.size(); ++i)
        content += painted(paints[i], int(i));
    const PageDrawings page = PdfDocument::open(one_page({0, 0, 200, 100}, 0, content)).drawings(0);
    ASSERT_EQ(page.drawings.size(), paints.size());
    for (std::size_t i = 0; i < paints.size(); ++i) {
        SCOPED_TRACE(paints[i].constData());
        const PageDrawings alone =
            PdfDocument::open(one_page({0, 0, 200, 100}, 0, painted(paints[i], int(i)))).drawings(0);
        ASSERT_EQ(alone.drawings.size(), 1u);
        EXPECT_EQ(page.drawings[i].color, alone.drawings[0].color);
    }
    // The device colour spaces as they are.
    EXPECT_EQ(page.drawings[0].color, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(page.drawings[2].color, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(page.drawings[12].color, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
}

TEST(PdfEngine, ReadersFollowTheirOwnRules)
{
    PdfDrawing d;
    // m, c, l, h: a curve starts a new run of line work at its end, and the close goes back to the
    // subpath's start, so the snap paths hold no chord across the curve.
    d.items = {item(PathOp::Move, {{0, 0}}), item(PathOp::Curve, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}),
               item(PathOp::Line, {{10, 0}, {20, 0}}), item(PathOp::Close, {{0, 0}})};
    expect_paths(extract_snap_paths(d), {{{10, 0}, {10, 0}, {20, 0}, {0, 0}}});
    expect_paths(extract_linear_paths(d), {{{0, 0}, {10, 0}, {20, 0}}});
    // The curve is flattened for outlines: 12 samples after the start; t = 1/2 gives (5, 7.5).
    const auto outlines = extract_filled_polygons(d);
    ASSERT_EQ(outlines.size(), 1u);
    ASSERT_EQ(outlines[0].size(), 15u);
    EXPECT_NEAR(outlines[0][6].x, 5.0, 1e-12);
    EXPECT_NEAR(outlines[0][6].y, 7.5, 1e-12);
    EXPECT_NEAR(outlines[0][12].x, 10.0, 1e-12);

    PdfDrawing only_curve;
    only_curve.items = {item(PathOp::Move, {{0, 0}}),
                        item(PathOp::Curve, {{0, 0}, {0, 10}, {10, 10}, {10, 0}})};
    const auto curve_outline = extract_filled_polygons(only_curve);
    ASSERT_EQ(curve_outline.size(), 1u);
    EXPECT_EQ(curve_outline[0].size(), 13u);
    EXPECT_NEAR(curve_outline[0][12].x, 10.0, 1e-12);
    EXPECT_NEAR(curve_outline[0][12].y, 0.0, 1e-12);

    // A rectangle is a four-corner outline (line items bring both their ends, so even one line makes
    // three points); a close that ends where it started adds nothing.
    PdfDrawing mixed;
    mixed.items = {item(PathOp::Move, {{0, 0}}),         item(PathOp::Line, {{0, 0}, {5, 0}}),
                   item(PathOp::Rect, {}, {1, 2, 3, 4}), item(PathOp::Move, {{7, 7}}),
                   item(PathOp::Line, {{7, 7}, {9, 7}}), item(PathOp::Line, {{9, 7}, {7, 7}}),
                   item(PathOp::Close, {{7, 7}})};
    expect_paths(extract_filled_polygons(mixed), {{{0, 0}, {0, 0}, {5, 0}},
                                                  {{1, 2}, {3, 2}, {3, 4}, {1, 4}},
                                                  {{7, 7}, {7, 7}, {9, 7}, {9, 7}, {7, 7}}});
    expect_paths(extract_snap_paths(mixed), {{{0, 0}, {0, 0}, {5, 0}},
                                             {{1, 2}, {3, 2}, {3, 4}, {1, 4}, {1, 2}},
                                             {{7, 7}, {7, 7}, {9, 7}, {9, 7}, {7, 7}}});
}

// The count the page reading keeps against its limit is the count over the snap paths, for every
// kind of item, for degenerate and tiny steps and for either minimum length.
TEST(PdfEngine, SnapSegmentCountIsTheCountOverTheSnapPaths)
{
    struct Case
    {
        const char* name;
        std::vector<PathItem> items;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"lone move", {item(PathOp::Move, {{3, 3}})}, 0},
        // The line repeats the move's point: a zero step that never counts.
        {"line", {item(PathOp::Move, {{0, 0}}), item(PathOp::Line, {{0, 0}, {10, 0}})}, 1},
        {"line without a move",
         {item(PathOp::Line, {{0, 0}, {10, 0}}), item(PathOp::Line, {{10, 0}, {10, 10}})},
         2},
        {"curve breaks the path, close goes back to the start",
         {item(PathOp::Move, {{0, 0}}), item(PathOp::Curve, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}),
          item(PathOp::Line, {{10, 0}, {20, 0}}), item(PathOp::Close, {{0, 0}})},
         2},
        {"rectangle", {item(PathOp::Rect, {}, {1, 2, 30, 40})}, 4},
        {"flat rectangle", {item(PathOp::Rect, {}, {1, 2, 30, 2})}, 2},
        {"tiny steps",
         {item(PathOp::Move, {{0, 0}}), item(PathOp::Line, {{0, 0}, {0.5, 0}}),
          item(PathOp::Line, {{0.5, 0}, {1.0, 0}}), item(PathOp::Line, {{1.0, 0}, {9, 0}})},
         1},
        {"close already at the start",
         {item(PathOp::Move, {{7, 7}}), item(PathOp::Line, {{7, 7}, {9, 7}}),
          item(PathOp::Line, {{9, 7}, {7, 7}}), item(PathOp::Close, {{7, 7}}), item(PathOp::Close, {{7, 7}})},
         2},
        {"mixed",
         {item(PathOp::Move, {{0, 0}}), item(PathOp::Line, {{0, 0}, {5, 0}}),
          item(PathOp::Rect, {}, {1, 2, 3, 4}), item(PathOp::Move, {{7, 7}}),
          item(PathOp::Line, {{7, 7}, {9, 7}}), item(PathOp::Close, {{7, 7}})},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfDrawing drawing;
        drawing.items = c.items;
        for (const double min_length : {kMinSnapSegmentPoints, 0.0, 3.0}) {
            SCOPED_TRACE(min_length);
            EXPECT_EQ(count_snap_segments(drawing, min_length),
                      count_path_segments(extract_snap_paths(drawing), min_length));
        }
        EXPECT_EQ(count_snap_segments(drawing, kMinSnapSegmentPoints), c.expected);
    }
}

// The length of the line work, summed as the points come, is the length of the linear paths: every
// kind of item, paths of one point dropped, and steps that are not finite left out.
TEST(PdfEngine, LinearPathsLengthIsTheLengthOfTheLinearPaths)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        std::vector<PathItem> items;
        double expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0.0},
        {"lone move and close", {item(PathOp::Move, {{3, 3}}), item(PathOp::Close, {{3, 3}})}, 0.0},
        {"line", {item(PathOp::Move, {{0, 0}}), item(PathOp::Line, {{0, 0}, {3, 4}})}, 5.0},
        // The line starts where the move left off, not at the curve's end: the step joins them.
        {"curve skipped",
         {item(PathOp::Move, {{0, 0}}), item(PathOp::Curve, {{0, 0}, {0, 10}, {10, 10}, {6, 8}}),
          item(PathOp::Line, {{6, 8}, {6, 10}})},
         12.0},
        {"rectangle closed", {item(PathOp::Rect, {}, {1, 2, 11, 22})}, 60.0},
        {"two paths",
         {item(PathOp::Move, {{0, 0}}), item(PathOp::Line, {{0, 0}, {0, 2}}), item(PathOp::Close, {{0, 0}}),
          item(PathOp::Move, {{5, 5}}), item(PathOp::Line, {{5, 5}, {5, 8}})},
         5.0},
        {"steps that are not finite",
         {item(PathOp::Move, {{0, 0}}), item(PathOp::Line, {{0, 0}, {nan, 1}}),
          item(PathOp::Line, {{4, 3}, {inf, 3}}), item(PathOp::Move, {{1, 1}}),
          item(PathOp::Line, {{1, 1}, {1, 3}})},
         2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfDrawing drawing;
        drawing.items = c.items;
        double by_paths = 0.0;
        for (const PdfPath& path : extract_linear_paths(drawing)) {
            double length = 0.0;
            for (std::size_t i = 1; i < path.size(); ++i) {
                const double step = std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
                if (std::isfinite(step))
                    length += step;
            }
            by_paths += length;
        }
        EXPECT_EQ(linear_paths_length(drawing), by_paths);
        EXPECT_DOUBLE_EQ(linear_paths_length(drawing), c.expected);
    }
}

TEST(PdfEngine, ReadingStopsOnceTheSegmentLimitIsReached)
{
    // 1,300 strokes of 100 segments each: 130,000 segments on the page.
    QByteArray content;
    content.reserve(2600000);
    for (int d = 0; d < 1300; ++d) {
        content += "1 1 m ";
        for (int i = 1; i <= 100; ++i)
            content += QByteArray::number(1 + i * 1.5) + (i % 2 ? " 1 l " : " 3 l ");
        content += "S\n";
    }
    const PdfDocument doc = PdfDocument::open(one_page({0, 0, 200, 100}, 0, content));
    const PageDrawings page = doc.drawings(0);
    EXPECT_TRUE(page.stopped_at_limit);
    EXPECT_EQ(page.drawings.size(), 1200u);
    EXPECT_EQ(page.segment_count, 120000u);

    // The drawing that reaches the limit is kept whole, so the count may pass it a little.
    const PageDrawings few = doc.drawings(0, PathExtractionOptions{250, kMinSnapSegmentPoints});
    EXPECT_TRUE(few.stopped_at_limit);
    EXPECT_EQ(few.drawings.size(), 3u);
    EXPECT_EQ(few.segment_count, 300u);

    // Segments shorter than the minimum do not count towards the limit.
    const PageDrawings coarse = doc.drawings(0, PathExtractionOptions{250, 5.0});
    EXPECT_FALSE(coarse.stopped_at_limit);
    EXPECT_EQ(coarse.segment_count, 0u);
    EXPECT_EQ(coarse.drawings.size(), 1300u);
}

// The drawing's line work lies on its own ink, on a real sheet with a /Rotate entry, for the page
// as it is and turned by the user.
TEST(PdfEngine, RealDrawingLineWorkLiesOnItsInk)
{
    const QByteArray bytes = sample_bytes(QStringLiteral("house-first-floor.pdf"));
    if (bytes.isEmpty())
        GTEST_SKIP() << "sample drawings folder ../shared/samples/plans is not beside this clone";
    const PdfDocument doc = PdfDocument::open(bytes);
    EXPECT_NE(doc.page_rotation(0), 0);
    const PdfRect bounds = doc.page_bounds(0);
    const PageDrawings page = doc.drawings(0);
    EXPECT_FALSE(page.stopped_at_limit);
    EXPECT_GT(page.drawings.size(), 5000u);

    std::vector<std::pair<PdfPoint, PdfPoint>> segments;
    for (const PdfDrawing& drawing : page.drawings) {
        const bool dark = drawing.kind == PdfDrawing::Kind::Stroke && drawing.alpha > 0.5f &&
                          std::max({drawing.color[0], drawing.color[1], drawing.color[2]}) < 0.5f;
        if (!dark)
            continue;
        for (const PdfPath& path : extract_snap_paths(drawing)) {
            for (std::size_t i = 1; i < path.size(); ++i) {
                if (std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y) >= 4.0)
                    segments.emplace_back(path[i - 1], path[i]);
            }
        }
    }
    ASSERT_GT(segments.size(), 1000u);
    for (int rotation : {0, 90}) {
        SCOPED_TRACE(rotation);
        const double zoom = 2.0;
        const QImage image = doc.render(0, zoom, rotation).image;
        const PageMapping mapping{bounds, zoom, rotation};
        EXPECT_NEAR(image.width(), mapping.scene_width(), 1.0);
        EXPECT_NEAR(image.height(), mapping.scene_height(), 1.0);
        int on_ink = 0, tried = 0;
        const std::size_t step = std::max<std::size_t>(1, segments.size() / 400);
        for (std::size_t i = 0; i < segments.size(); i += step) {
            const auto& [a, b] = segments[i];
            const Point mid = mapping.to_scene(PdfPoint{(a.x + b.x) / 2, (a.y + b.y) / 2});
            ++tried;
            on_ink += ink_near(image, mid.x, mid.y, 2);
        }
        EXPECT_GE(on_ink, tried * 9 / 10) << on_ink << " of " << tried;
    }
}

// A viewport clip around the drawing and, inside it, a clip that lies wholly above the bottom band,
// still open when the bottom strip's list is handed over (at each count of strokes before it, the
// hand-over falls elsewhere): the red strokes right of the viewport never show.
TEST(PdfEngine, AClipOutsideABandOpenAcrossAHandOverClipsAsInOneShot)
{
    const PdfContext base = PdfContext::create_locked_base();
    for (int strokes = 370; strokes < 400; ++strokes) {
        SCOPED_TRACE(::testing::Message() << strokes << " strokes before the clip");
        QByteArray content = "q 0 0 100 150 re W n 0 G 0.5 w ";
        for (int i = 0; i < strokes; ++i) {
            const int x = (i * 7) % 95, y = 2 + (i * 3) % 15;
            content += QByteArray::number(x) + ' ' + QByteArray::number(y) + " m " +
                       QByteArray::number(x + 3) + ' ' + QByteArray::number(y + 2) + " l S ";
        }
        content += "q 0 110 200 40 re W n 1 w 50 145 m 50 3 l S Q 1 0 0 RG 2 w ";
        for (int i = 0; i < 50; ++i)
            content += QByteArray::number(120 + i) + " 4 m " + QByteArray::number(120 + i) + " 18 l S ";
        content += "Q ";
        const QByteArray bytes = pdf_of_objects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R /Resources << >> >>",
            stream_object("", content),
        });
        const QImage one_shot = PdfDocument::open(bytes).render(0, 3.0, 0).image;
        ThreadedBands runner;
        RenderControl control;
        control.bands = 6;
        control.run_bands = runner.runner();
        const QImage banded =
            PdfDocument::open(base.clone(), bytes).render(0, 3.0, 0, std::nullopt, control).image;
        ASSERT_EQ(banded.size(), one_shot.size());
        int red = 0;
        for (int y = 0; y < banded.height(); ++y) {
            for (int x = 0; x < banded.width(); ++x) {
                const QRgb p = banded.pixel(x, y);
                red += qRed(p) > 160 && qGreen(p) < 90;
            }
        }
        EXPECT_EQ(red, 0) << "strokes outside the viewport show";
        EXPECT_LE(max_channel_difference(banded, one_shot), 32);
    }
}
