#include "kelvoran/base/atomic_file.h"

#include "kelvoran/base/json_io.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace kelvoran {

namespace {

// Room for "." + 8 hex digits + ".tmp" within the 255 bytes common file systems allow for a name.
constexpr qsizetype kMaxNameBytes = 255;
const QString kTemporarySuffix = QStringLiteral(".tmp");
constexpr int kTagDigits = 8;
constexpr qint64 kLeftoverSeconds = 3600;

// The target's name, cut by whole characters so that the temporary's name still fits.
QString temporary_prefix(const QString& name)
{
    const qsizetype room = kMaxNameBytes - 1 - kTagDigits - kTemporarySuffix.size();
    QString prefix = name;
    while (prefix.toUtf8().size() > room) {
        prefix.chop(1);
        if (!prefix.isEmpty() && prefix.back().isHighSurrogate())
            prefix.chop(1);
    }
    return prefix;
}

bool is_tag(QStringView text)
{
    if (text.size() != kTagDigits)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// A writer killed before its rename leaves its temporary behind; one untouched for an hour is
// nobody's write under way.
void remove_leftovers(const QDir& folder, const QString& prefix)
{
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-kLeftoverSeconds);
    const qsizetype tag_at = prefix.size() + 1;
    for (const QFileInfo& entry :
         folder.entryInfoList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)) {
        const QString name = entry.fileName();
        if (name.size() != tag_at + kTagDigits + kTemporarySuffix.size() || !name.startsWith(prefix) ||
            name.at(prefix.size()) != u'.' || !name.endsWith(kTemporarySuffix) ||
            !is_tag(QStringView(name).mid(tag_at, kTagDigits)))
            continue;
        if (entry.lastModified().toUTC() < cutoff)
            QFile::remove(entry.absoluteFilePath());
    }
}

// The device's cause, or the system's where Qt has none to give.
QString cause_of(const QFileDevice& file, int saved_errno)
{
    const QString error = file.error() == QFileDevice::NoError ? QString() : file.errorString();
    if ((error.isEmpty() || error == QStringLiteral("Unknown error")) && saved_errno != 0)
        return system_error_text(saved_errno);
    return error.isEmpty() ? QStringLiteral("Unknown error") : error;
}

} // namespace

QString system_error_text(int error_number)
{
    return QString::fromStdString(std::generic_category().message(error_number));
}

std::optional<QString> write_whole(QFileDevice& file, const char* data, qint64 size)
{
    // Qt reports a write that stops part way as a shorter count without a cause, and a buffered
    // flush that does so as an unknown error. The rest is then tried once more, which fails at once
    // with the system's reason.
    qint64 done = 0;
    bool retried = false;
    while (done < size) {
        file.unsetError();
        errno = 0;
        const qint64 written = file.write(data + done, size - done);
        if (written > 0) {
            done += written;
            continue;
        }
        if (retried || file.error() != QFileDevice::NoError)
            return cause_of(file, errno);
        retried = true;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        file.unsetError();
        errno = 0;
        if (file.flush())
            return std::nullopt;
    }
    return cause_of(file, errno);
}

AtomicFileWriter::AtomicFileWriter(const QString& path)
    : path_(path)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QString prefix = temporary_prefix(target.fileName());
    remove_leftovers(folder, prefix);
    // A name another writer has taken meanwhile is refused by the exclusive creation; another is tried.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString tag = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), kTagDigits, 16,
                                                     QLatin1Char('0'));
        temporary_ = folder.filePath(prefix + QLatin1Char('.') + tag + kTemporarySuffix);
        file_.setFileName(temporary_);
        if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return;
        if (!QFileInfo::exists(temporary_))
            break;
    }
    done_ = true;
    throw FileWriteError("Cannot write " + to_utf8(temporary_) + ": " + to_utf8(file_.errorString()));
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (done_)
        return;
    file_.close();
    QFile::remove(temporary_);
}

void AtomicFileWriter::fail(const QString& what, const QString& cause)
{
    file_.close();
    QFile::remove(temporary_);
    done_ = true;
    throw FileWriteError(to_utf8(what) + ": " + to_utf8(cause));
}

void AtomicFileWriter::write(const char* data, qint64 size)
{
    if (done_)
        throw FileWriteError("Cannot write " + to_utf8(temporary_) + ": the write has ended");
    if (const std::optional<QString> error = write_whole(file_, data, size))
        fail(QStringLiteral("Cannot write ") + temporary_, *error);
}

void AtomicFileWriter::commit()
{
    if (done_)
        throw FileWriteError("Cannot write " + to_utf8(temporary_) + ": the write has ended");
    if (!file_.flush())
        fail(QStringLiteral("Cannot write ") + temporary_, file_.errorString());
    if (::fsync(file_.handle()) != 0)
        fail(QStringLiteral("Cannot write ") + temporary_, system_error_text(errno));
    file_.close();
    if (std::rename(QFile::encodeName(temporary_).constData(), QFile::encodeName(path_).constData()) != 0)
        fail(QStringLiteral("Cannot replace ") + path_, system_error_text(errno));
    done_ = true;
}

std::pair<qint64, qint64> file_stamp(const QString& path)
{
    std::error_code error;
    const std::filesystem::path native = QFile::encodeName(path).toStdString();
    const auto size = std::filesystem::file_size(native, error);
    if (error)
        return {-1, -1};
    const auto time = std::filesystem::last_write_time(native, error);
    if (error)
        return {-1, -1};
    return {static_cast<qint64>(size), static_cast<qint64>(time.time_since_epoch().count())};
}

} // namespace kelvoran
