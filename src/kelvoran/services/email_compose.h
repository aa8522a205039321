#pragma once
// What the e-mail composer decides without a window: the shown name of a contact, a typed name
// split into its fields, the placeholders of subject and body and their filling-in, the signature
// text and logo, and the preview text. Images are only ever decoded under an allocation limit, so a
// small file that claims a huge picture costs nothing.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/contact_record.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kelvoran::services {

// The contacts tree's first column: the company (else the address), followed by the full name in
// parentheses unless the base already holds it; the full name alone when it does or there is no
// base.
QString contact_shown_name(const ContactEntry& contact);

// A name typed beside "Add email": one word is the company, two are first and last name, three or
// more the company as typed (trimmed).
struct TypedName
{
    QString company;
    QString first_name;
    QString last_name;
};
TypedName split_typed_name(const QString& name);

// Placeholders in the order they are filled in; an earlier value may hold a later placeholder.
using Replacements = std::vector<std::pair<QString, QString>>;

// "{first_name}" to "{email_signature}" from the project information (absent keys empty).
Replacements template_replacements(const Json& project_info, const QString& first_name,
                                   const QString& quote_deadline, const QString& signature_text);

// Every placeholder replaced by its value, one after the other in their order.
QString render_template_text(const QString& text, const Replacements& replacements);

// The composer's defaults: "{project name} - Bid request" ("Project" without a name), and the body
// greeting the first recipient above the chosen lines and the signature.
QString default_email_subject(const Json& project_info);
QString default_email_body();

// The signature of the project information: the saved text when not blank, else one made of
// "Best regards," and the sender's details.
QString email_signature_text(const Json& project_info);

// The logo of the project information (email_signature_image_*), present when name, type and data
// are all set.
struct SignatureImage
{
    QString name;
    QString mime;
    QString data;
    bool present() const;
};
SignatureImage signature_image(const Json& project_info);

// A stored display width: a number (a decimal comma counts as a point) cut to a whole number and
// clamped to 40..900; 220 when missing or not a number.
int signature_image_width(const QString& stored);
inline constexpr int SIGNATURE_WIDTH_MIN = 40;
inline constexpr int SIGNATURE_WIDTH_MAX = 900;
inline constexpr int SIGNATURE_WIDTH_DEFAULT = 220;
// The display width a first logo of this pixel width gets: clamped to 40..320.
int first_logo_display_width(int pixel_width);
// The largest logo file the signature takes.
inline constexpr qint64 SIGNATURE_IMAGE_MAX_BYTES = 2097152;

// Strict Base64: any character outside the alphabet gives no bytes.
QByteArray strict_base64_bytes(const QString& text);

// "{kb} KB" with one decimal, or "unknown size" for no bytes.
QString image_size_text(qsizetype bytes);

// The pixel size of bytes when they form an image small enough to decode (the header alone is
// read); nothing otherwise.
std::optional<QSize> readable_image_size(const QByteArray& bytes);
// The image decoded under the allocation limit and scaled smoothly to width (height in proportion,
// at least 1 pixel); a null image when it cannot be read.
QImage decode_image_scaled(const QByteArray& bytes, int width);

// The composer's signature summary: the signature text's lines trimmed at the right and blank lines
// dropped at both ends, then the logo's description, joined by a line break; "(none)" for neither.
QString signature_summary_text(const QString& signature_text, const SignatureImage& image, int display_width);

// The preview: "Subject: " and the subject, the body with the logo's mark, and the procurement
// package line when there is a package name.
QString compose_preview_text(const QString& rendered_subject, const QString& subject_field,
                             const QString& rendered_body, const QString& image_name,
                             const QString& rendered_package_name);

// The HTML alternative of a plain body: escaped, line breaks as "<br>", and with an image
// identifier the signature image right after the first occurrence of the signature text (else at
// the end), width pixels wide.
QString plain_text_to_html(const QString& body, const QString& signature, const QString& image_id, int width);

// A label without its leading code: a first word of digits and points (one digit at least) and
// the blank after it go; any other label stays whole. "1170000001 Walls - 3 m2" gives "Walls - 3 m2".
QString label_without_leading_code(const QString& label);
// "- {label}" per label, each without its leading code, one per line; "" for none. What
// "{summary}" and "{subcomponents}" stand for in a message.
QString selection_lines_text(const QStringList& labels);
// The body, trimmed at its end, then (after two line breaks when it is not empty) the heading and
// " - {label}" per label. The body unchanged when there are no labels.
QString body_with_selection(const QString& body, const QString& heading, const QStringList& labels);

} // namespace kelvoran::services
