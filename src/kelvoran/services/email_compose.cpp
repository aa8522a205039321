/*
 * Builds the parts of a bid request e-mail: subject, body, signature and logo, with their preview
 * and HTML forms. Project values become placeholder pairs that are then replaced in the template
 * texts. The logo is stored as base64 text and passes through strict decoding and a size check
 * before it is described or scaled. The functions keep no state between calls, and unusable input
 * mostly gives an empty or default result that the caller has to test for.
 */
#include "kelvoran/services/email_compose.h"

#include "kelvoran/exports/bid_attachments.h"

#include "kelvoran/project/contact_record.h"
#include "kelvoran/project/project_io.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kelvoran::services {

namespace {

// A logo is small; a picture that would need more than this once decoded is not taken as one.
constexpr int kDecodeLimitMb = 64;
// This is 67,108,864 bytes; at four bytes a pixel a picture of 4096 x 4096 just fits.
constexpr qint64 kDecodeLimitBytes = qint64(kDecodeLimitMb) * 1024 * 1024;

// Project info that is no object reads as empty texts, so the callers need no check of their own.
QString info_text(const Json& info, std::string_view key)
{
    return info.is_object() ? json_to_qstring(member(info, key)) : QString();
}

// Only the right end is cut, so that an indented signature line keeps its indentation.
QString trimmed_right(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return line.left(end);
}

} // namespace

// The company, or else the address, comes first and the person follows in brackets: "Roofing" with
// Ann Lee gives "Roofing (Ann Lee)". A company entered as "Ann Lee" is not repeated, and without a
// person's name the base stands alone.
QString contact_shown_name(const ContactEntry& contact)
{
    const QString base = contact.company.isEmpty() ? contact.email : contact.company;
    const QString full = (contact.first_name + QLatin1Char(' ') + contact.last_name).trimmed();
    if (full.isEmpty())
        return base;
    if (!base.isEmpty() && !base.contains(full))
        return base + QStringLiteral(" (") + full + QLatin1Char(')');
    return full;
}

// Exactly two words are taken as a person, so "Ann Lee" fills first and last name. One word, or
// three and more such as "North Hill Roofing", becomes the company, with the blanks inside it kept
// as typed. A blank name leaves all fields empty.
TypedName split_typed_name(const QString& name)
{
    const QString typed = name.trimmed();
    const QStringList words = typed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    TypedName out;
    if (words.size() == 2) {
        out.first_name = words[0];
        out.last_name = words[1];
    } else if (!words.isEmpty()) {
        out.company = words.size() == 1 ? words[0] : typed;
    }
    return out;
}

Replacements template_replacements(const Json& project_info, const QString& first_name,
                                   const QString& quote_deadline, const QString& signature_text)
{
    Replacements out{{QStringLiteral("{first_name}"), first_name}};
    for (const char* key : {"project_name", "project_address", "client_name", "client_email", "client_phone",
                            "user_name", "user_role", "user_email", "user_phone"})
        out.emplace_back(QLatin1Char('{') + QLatin1String(key) + QLatin1Char('}'),
                         info_text(project_info, key));
    out.emplace_back(QStringLiteral("{quote_deadline}"), quote_deadline);
    // The signature comes last, so placeholders written inside it are not filled in: their pairs
    // have already been applied.
    out.emplace_back(QStringLiteral("{email_signature}"), signature_text);
    return out;
}

QString render_template_text(const QString& text, const Replacements& replacements)
{
    QString out = text;
    // The pairs run one after another over the whole text, so their order matters: a value that
    // itself contains a later placeholder has it replaced in turn. Placeholders without a pair
    // stay in the text.
    for (const auto& [placeholder, value] : replacements)
        out.replace(placeholder, value);
    return out;
}

QString default_email_subject(const Json& project_info)
{
    const QString name = project_name(project_info);
    return QStringLiteral("%1 - Bid request").arg(name.isEmpty() ? QStringLiteral("Project") : name);
}

QString default_email_body()
{
    // {summary} and {subcomponents} are not among the pairs of template_replacements; the caller
    // has to supply them, or they stay visible in the mail.
    return QStringLiteral("Hello {first_name},\n\n{summary}\n{subcomponents}\n\n{email_signature}");
}

// A saved signature wins as a whole. Otherwise one is put together from the filled-in values, the
// project name standing in for a missing user name; blank values add no line, and the separator
// appears only when both e-mail and phone are given.
QString email_signature_text(const Json& project_info)
{
    const QString saved = info_text(project_info, "email_signature").trimmed();
    if (!saved.isEmpty())
        return saved;
    QStringList lines{QStringLiteral("Best regards,")};
    QString sender = info_text(project_info, "user_name").trimmed();
    if (sender.isEmpty())
        sender = project_name(project_info);
    if (!sender.isEmpty())
        lines << sender;
    const QString role = info_text(project_info, "user_role").trimmed();
    if (!role.isEmpty())
        lines << role;
    QStringList reach;
    for (const char* key : {"user_email", "user_phone"}) {
        const QString value = info_text(project_info, key).trimmed();
        if (!value.isEmpty())
            reach << value;
    }
    if (!reach.isEmpty())
        lines << reach.join(QStringLiteral(" | "));
    return lines.join(QLatin1Char('\n')).trimmed();
}

bool SignatureImage::present() const
{
    // Asks only that all three texts are filled in; whether the data can be decoded shows later.
    return !name.trimmed().isEmpty() && !mime.trimmed().isEmpty() && !data.trimmed().isEmpty();
}

SignatureImage signature_image(const Json& project_info)
{
    return {info_text(project_info, "email_signature_image_name"),
            info_text(project_info, "email_signature_image_mime"),
            info_text(project_info, "email_signature_image_data")};
}

int signature_image_width(const QString& stored)
{
    bool ok = false;
    // A decimal comma is taken as a point, so "180,7" reads as 180.7 and is cut to 180 before the
    // limits apply. The replacement works on a copy, as it changes the string it is called on.
    const double value = QString(stored).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return SIGNATURE_WIDTH_DEFAULT;
    // The limits are applied while the value is still a double, because converting one beyond the
    // range of int is undefined.
    const double cut =
        std::clamp(std::trunc(value), double(SIGNATURE_WIDTH_MIN), double(SIGNATURE_WIDTH_MAX));
    return static_cast<int>(cut);
}

int first_logo_display_width(int pixel_width)
{
    // A logo 1000 pixels wide starts at 320. std::clamp requires SIGNATURE_WIDTH_MIN to stay at or
    // below that upper bound.
    return std::clamp(pixel_width, SIGNATURE_WIDTH_MIN, 320);
}

QByteArray strict_base64_bytes(const QString& text)
{
    // Blanks around the text are tolerated, but a foreign character inside it, a line break
    // included, fails the whole decoding. Characters outside Latin-1 turn into question marks
    // first and so fail as well. The empty result stands for both bad and empty data.
    const auto result =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return result ? result.decoded : QByteArray();
}

QString image_size_text(qsizetype bytes)
{
    // Zero is also what a failed decoding gives, so it is not shown as "0.0 KB".
    if (bytes <= 0)
        return QStringLiteral("unknown size");
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

std::optional<QSize> readable_image_size(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked of the reader before any pixels are decoded, so an oversized picture is
    // turned down without the memory it would need.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return std::nullopt;
    // Counted in 64 bits: 50,000 x 50,000 pixels at four bytes come to 10,000,000,000, far beyond
    // an int.
    if (qint64(size.width()) * qint64(size.height()) * 4 > kDecodeLimitBytes)
        return std::nullopt;
    return size;
}

QImage decode_image_scaled(const QByteArray& bytes, int width)
{
    const std::optional<QSize> size = readable_image_size(bytes);
    if (!size || width <= 0)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A second bound for the decoding itself, as a format may use more than the four bytes a pixel
    // counted above. The function is static in Qt, so the limit holds for all image readers of the
    // process from here on.
    reader.setAllocationLimit(kDecodeLimitMb);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // The height follows the original proportions, so 600 x 200 at width 180 gives 60; that is why
    // the scaling may ignore the ratio. A strip of 1000 x 1 at width 100 would round to 0 and is
    // held at 1.
    const int height = std::max(1, int(std::lround(double(size->height()) * width / size->width())));
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString signature_summary_text(const QString& signature_text, const SignatureImage& image, int display_width)
{
    QStringList lines;
    for (const QString& line : signature_text.split(QLatin1Char('\n')))
        lines << trimmed_right(line);
    // Empty lines go only from both ends; those between paragraphs remain.
    while (!lines.isEmpty() && lines.front().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    QStringList parts;
    if (!lines.isEmpty())
        parts << lines.join(QLatin1Char('\n'));
    if (image.present()) {
        const QByteArray bytes = strict_base64_bytes(image.data);
        const QString size_text = image_size_text(bytes.size());
        // A picture that cannot be read, or is too large, is still listed, with its name and byte
        // size only.
        if (const std::optional<QSize> size = readable_image_size(bytes))
            parts << QStringLiteral("%1 (%2x%3px, %4, email width %5px)")
                         .arg(image.name)
                         .arg(size->width())
                         .arg(size->height())
                         .arg(size_text)
                         .arg(display_width);
        else
            parts << QStringLiteral("%1 (%2)").arg(image.name, size_text);
    }
    return parts.isEmpty() ? QStringLiteral("(none)") : parts.join(QLatin1Char('\n'));
}

QString compose_preview_text(const QString& rendered_subject, const QString& subject_field,
                             const QString& rendered_body, const QString& image_name,
                             const QString& rendered_package_name)
{
    const QString subject = rendered_subject.trimmed();
    QString body = rendered_body;
    if (!image_name.isEmpty())
        body += QStringLiteral("\n\n[Signature image: ") + image_name + QLatin1Char(']');
    QString out = QStringLiteral("Subject: ") + (subject.isEmpty() ? subject_field.trimmed() : subject) +
                  QStringLiteral("\n\n") + body;
    QString package = rendered_package_name.trimmed();
    // The package falls back to the rendered subject, not to the subject field shown above, so
    // with both blank the line is left out.
    if (package.isEmpty())
        package = subject;
    if (!package.isEmpty())
        out += QStringLiteral("\n\nProcurement package: ") + package;
    return out;
}

QString plain_text_to_html(const QString& body, const QString& signature, const QString& image_id, int width)
{
    auto convert = [](const QString& text) {
        QString escaped;
        escaped.reserve(text.size() + text.size() / 8);
        for (QChar c : text) {
            switch (c.unicode()) {
            case '&':
                escaped += QStringLiteral("&amp;");
                break;
            case '<':
                escaped += QStringLiteral("&lt;");
                break;
            case '>':
                escaped += QStringLiteral("&gt;");
                break;
            case '"':
                escaped += QStringLiteral("&quot;");
                break;
            case '\'':
                escaped += QStringLiteral("&#x27;");
                break;
            case '\n':
                escaped += QStringLiteral("<br>\n");
                break;
            default:
                escaped += c;
            }
        }
        return escaped;
    };
    QString html = convert(body);
    if (!image_id.isEmpty()) {
        const QString w = QString::number(width);
        const QString image =
            QStringLiteral("<br><img src=\"cid:%1\" width=\"%2\" style=\"width:%2px;max-width:100%;"
                           "height:auto;border:0;\" alt=\"Signature image\">")
                .arg(convert(image_id), w);
        const QString converted_signature = convert(signature);
        // The signature is searched for in its converted form because the body is already escaped:
        // "A & B" stands there as "A &amp; B". An empty signature would be found at 0 and put the
        // image before the text, so it counts as not found and the image goes to the end.
        const qsizetype at = converted_signature.isEmpty() ? -1 : html.indexOf(converted_signature);
        if (at >= 0)
            html.insert(at + converted_signature.size(), image);
        else
            html += image;
    }
    return QStringLiteral("<html><body>") + html + QStringLiteral("</body></html>");
}

// When digits_and_points accepts "23.05", the label "23.05 Doors" becomes "Doors" and a bare
// "23.05" becomes empty. A label whose first word is not such a code is returned whole.
QString label_without_leading_code(const QString& label)
{
    const qsizetype blank = label.indexOf(QLatin1Char(' '));
    const QString first = blank < 0 ? label : label.left(blank);
    if (!digits_and_points(first))
        return label;
    return blank < 0 ? QString() : label.mid(blank + 1);
}

QString selection_lines_text(const QStringList& labels)
{
    QStringList lines;
    lines.reserve(labels.size());
    for (const QString& label : labels)
        lines << QStringLiteral("- ") + label_without_leading_code(label);
    return lines.join(QLatin1Char('\n'));
}

QString body_with_selection(const QString& body, const QString& heading, const QStringList& labels)
{
    if (labels.isEmpty())
        return body;
    QString out = body;
    // Trailing blanks and line breaks are cut so that exactly one empty line parts the text from
    // the heading, however the body ended. A body of blanks alone shrinks to nothing, and the
    // heading then comes first.
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    if (!out.isEmpty())
        out += QStringLiteral("\n\n");
    out += heading;
    for (const QString& label : labels)
        out += QStringLiteral("\n - ") + label_without_leading_code(label);
    return out;
}

} // namespace kelvoran::services
