/*
 * Renders a page rectangle, or takes a ready image, saves it as a PNG in a temporary folder and
 * has tesseract read that file, whose standard output becomes the text. read_region does the
 * rendering and hands over to read_image, which writes the PNG and ends in run_program, where the
 * process is polled until it ends or is stopped. Failures detected on the way come back as an
 * OcrResult with a note and no text. The path of the program is kept in last_program_, so later
 * reads skip the search while that file exists. The calling thread is held for the whole run, and
 * keep_waiting is called on it.
 */
#include "kelvoran/templates/buildup_reader_ocr.h"

#include "kelvoran/pdf/pdf_engine.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageWriter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

// Starts the note of a failed read. OcrResult::ok() tests only whether the note is empty, so this
// prefix marks a failure even when the reason after it is blank.
const QString kUnavailable = QStringLiteral("OCR unavailable: ");
// More text than any drawing region holds: a program writing this much is writing junk.
constexpr qint64 kMaxOutputBytes = 4 * 1024 * 1024;

bool is_program(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isFile();
}

OcrResult failure(const QString& reason)
{
    return {QString(), kUnavailable + reason};
}

// Text as tesseract writes it (UTF-8), or nothing for output that is not text.
std::optional<QString> decoded_output(const QByteArray& bytes)
{
    // A zero byte is valid UTF-8 and would pass the decoder below, so it is looked for in the raw
    // bytes first.
    if (bytes.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // The page break tesseract ends its pages with, and other control characters, are no text.
    for (QChar& c : text) {
        // Such a character becomes a blank instead of being removed, so that the words on either
        // side of it stay apart.
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return text;
}

QString first_line(const QByteArray& bytes)
{
    // Trimming before the search skips blank lines at the start; otherwise the first line found
    // could be an empty one.
    const QString text = QString::fromUtf8(bytes).trimmed();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return (end < 0 ? text : text.left(end)).left(300).trimmed();
}

} // namespace

QString TesseractOcr::find_program() const
{
    if (is_program(last_program_))
        return last_program_;
    const QString from_env =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("KV_TESSERACT_CMD"));
    // A variable that is unset or names no existing file is passed over, and the search goes on
    // with the install folders.
    if (is_program(from_env))
        return from_env;
    for (const char* path : {"C:\\Program Files\\Tesseract-OCR\\tesseract.exe",
                             "C:\\Program Files (x86)\\Tesseract-OCR\\tesseract.exe",
                             "C:\\Program Files\\Tesseract-OCR5.5.0.20241111\\tesseract.exe"}) {
        if (is_program(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    if (!search_dirs)
        return QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    // Qt searches the PATH for an empty list; here no folder means nowhere.
    return search_dirs->isEmpty() ? QString()
                                  : QStandardPaths::findExecutable(QStringLiteral("tesseract"), *search_dirs);
}

double TesseractOcr::zoom_for(const PdfRect& rect, double dpi, double max_pixels)
{
    // A resolution that is zero, negative, infinite or not a number falls back to 220 dpi, a zoom
    // of about 3.06.
    double zoom = (dpi > 0.0 && std::isfinite(dpi) ? dpi : 220.0) / 72.0;
    const double points = std::max(rect.width(), 0.0) * std::max(rect.height(), 0.0);
    // The pixel count grows with the square of the zoom, hence the root. At 220 dpi a rectangle of
    // 3000 by 2000 points would give about 56 million pixels; with a limit of 40 million the zoom
    // drops to sqrt(40 / 6), about 2.58, or 186 dpi.
    if (points > 0.0 && max_pixels > 0.0 && points * zoom * zoom > max_pixels)
        zoom = std::sqrt(max_pixels / points);
    return zoom;
}

OcrResult TesseractOcr::read_region(const PdfDocument& doc, int page_index, const PdfRect& rect, double dpi,
                                    int rotation)
{
    // The cheap checks come before the rendering, so a missing format or program costs no page
    // render.
    if (!QImageWriter::supportedImageFormats().contains("png"))
        return failure(QStringLiteral("PNG image support"));
    const QString program = find_program();
    if (program.isEmpty())
        return failure(QStringLiteral("tesseract.exe not found"));
    if (!QFileInfo(program).isExecutable())
        return failure(QStringLiteral("cannot run ") + program);
    const double zoom = zoom_for(rect, dpi, max_pixels);
    QImage image;
    try {
        image = doc.render(page_index, zoom, rotation, rect).image;
    } catch (const std::exception&) {
        return failure(QStringLiteral("render failure"));
    }
    if (image.isNull())
        return failure(QStringLiteral("render failure"));
    const bool alpha = image.hasAlphaChannel();
    image = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return failure(QStringLiteral("image conversion failed"));
    // Set before the call, so that find_program in read_image settles on this same path at its
    // first test.
    last_program_ = program;
    // The resolution passed on is the one really rendered, which is below the requested dpi when
    // zoom_for lowered the zoom.
    return read_image(image, zoom * 72.0);
}

OcrResult TesseractOcr::read_image(const QImage& source, double dpi)
{
    const QString program = find_program();
    if (program.isEmpty())
        return failure(QStringLiteral("tesseract.exe not found"));
    // A folder of our own, removed with everything in it however the run ends.
    QTemporaryDir folder;
    if (!folder.isValid())
        return failure(QStringLiteral("no temporary folder: ") + folder.errorString());
    QImage image = source;
    if (dpi > 0.0 && std::isfinite(dpi)) {
        // PNG keeps its resolution in dots per metre: 220 dpi becomes 220 / 0.0254, rounded to
        // 8661. Without a usable dpi the image keeps the value it came with.
        const int per_metre = static_cast<int>(std::lround(dpi / 0.0254));
        image.setDotsPerMeterX(per_metre);
        image.setDotsPerMeterY(per_metre);
    }
    const QString path = folder.filePath(QStringLiteral("region.png"));
    if (image.isNull() || !image.save(path, "PNG"))
        return failure(QStringLiteral("image conversion failed"));
    last_program_ = program;
    return run_program(program, path);
}

OcrResult TesseractOcr::run_program(const QString& program, const QString& image_path)
{
    QProcess process;
    process.setProgram(program);
    // Output base "stdout": the text comes back on the pipe, no file is written.
    process.setArguments({image_path, QStringLiteral("stdout")});
    // Keeps the program's messages out of the recognised text; they are only used to explain a
    // non-zero exit code.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Tesseract's worker threads spin while they wait; on a busy machine a small region then takes
    // minutes instead of a fraction of a second. One thread reads a region well.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("OMP_THREAD_LIMIT")))
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // A read from standard input meets the end of the file at once, so the program cannot hang
    // waiting for input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(10000))
        return failure(process.errorString());
    QByteArray output;
    QByteArray errors;
    QElapsedTimer clock;
    clock.start();
    // Waits up to three seconds after the kill, so that the program has normally let go of the
    // image before the caller's temporary folder is removed.
    auto stop = [&process] {
        process.kill();
        process.waitForFinished(3000);
    };
    while (!process.waitForFinished(30)) {
        // Both pipes are emptied on each turn, which also lets the size limit below act while the
        // program is still writing.
        output += process.readAllStandardOutput();
        errors += process.readAllStandardError();
        // waitForFinished also returns false for a process that has already ended; without this
        // test the loop would go on until the time limit.
        if (process.state() == QProcess::NotRunning)
            break;
        if (output.size() > kMaxOutputBytes) {
            stop();
            return failure(QStringLiteral("tesseract wrote more output than any text"));
        }
        if (keep_waiting && !keep_waiting()) {
            stop();
            return failure(QStringLiteral("cancelled"));
        }
        if (clock.elapsed() > time_limit_ms) {
            stop();
            return failure(QStringLiteral("tesseract timed out"));
        }
    }
    // Takes what arrived after the last turn of the loop. Because this part has not been measured
    // yet, the size is tested once more below.
    output += process.readAllStandardOutput();
    errors += process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit)
        return failure(QStringLiteral("tesseract stopped: ") + process.errorString());
    if (process.exitCode() != 0) {
        const QString detail = first_line(errors);
        return failure(QStringLiteral("tesseract failed (exit code %1)").arg(process.exitCode()) +
                       (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail));
    }
    if (output.size() > kMaxOutputBytes)
        return failure(QStringLiteral("tesseract wrote more output than any text"));
    const std::optional<QString> text = decoded_output(output);
    if (!text)
        return failure(QStringLiteral("tesseract wrote no readable text"));
    return {*text, QString()};
}

} // namespace kelvoran
