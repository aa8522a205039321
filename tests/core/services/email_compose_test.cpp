/*
 * Checks the text and picture helpers used to compose an email, mostly through tables of inputs
 * with the exact text expected. Pictures are built in memory, so no files are needed. A logo
 * passes through three steps: its base64 text is decoded strictly, its size is read and held
 * against a limit, and it is then decoded at the width wanted. The text tests cover contact names,
 * placeholders, signatures, the preview and the list of selected items.
 */
#include "kelvoran/services/email_compose.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace {

using kelvoran::ContactEntry;
using kelvoran::Json;
using namespace kelvoran::services;

// The picture is encoded into a byte array through a buffer. A single colour keeps it small even
// when it is wide.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG header that claims width x height, with nothing behind it worth decoding.
QByteArray claimed_png(quint32 width, quint32 height)
{
    // Starts from a real picture, so the signature and the chunk layout are right and just the
    // stated size is false.
    QByteArray bytes = png(4, 4);
    // PNG numbers are big-endian: 30000 is 0x7530 and is written as the bytes 00 00 75 30.
    auto put = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    // The width follows the 8-byte signature and the length and type of the header chunk, 4 bytes
    // each, so it starts at 16. The height comes right after it.
    put(16, width);
    put(20, height);
    return bytes;
}

TEST(EmailCompose, ShownNameOfAContact)
{
    struct Case
    {
        ContactEntry contact;
        const char* shown;
    };
    // The person goes in brackets behind the company, or behind the email when there is no
    // company. A company that already contains the person's name is left out: "Mari Tamm OÜ" gives
    // "Mari Tamm". A first name of one blank counts as empty.
    const std::vector<Case> cases = {
        {{"Mets Ehitus", "Mari", "Tamm", "mari@mets.ee", "", ""}, "Mets Ehitus (Mari Tamm)"},
        {{"Mari Tamm OÜ", "Mari", "Tamm", "mari@mets.ee", "", ""}, "Mari Tamm"},
        {{"", "Mari", "", "mari@mets.ee", "", ""}, "mari@mets.ee (Mari)"},
        {{"", "", "", "only@mail.ee", "", ""}, "only@mail.ee"},
        {{"Firm", "", "", "", "", ""}, "Firm"},
        {{"", " ", "Tamm", "", "", ""}, "Tamm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contact_shown_name(c.contact), c.shown);
}

TEST(EmailCompose, TypedNameSplit)
{
    struct Case
    {
        const char* typed;
        const char* company;
        const char* first;
        const char* last;
    };
    // Exactly two words are taken as a person; one word or three are taken as a company. A company
    // keeps its inner blanks, as "Mets  Ehitus OÜ" shows.
    const std::vector<Case> cases = {
        {"", "", "", ""},
        {"   ", "", "", ""},
        {"Acme", "Acme", "", ""},
        {" Mari   Tamm ", "", "Mari", "Tamm"},
        {"Mets  Ehitus OÜ", "Mets  Ehitus OÜ", "", ""},
    };
    for (const Case& c : cases) {
        const TypedName name = split_typed_name(c.typed);
        EXPECT_EQ(name.company, c.company) << c.typed;
        EXPECT_EQ(name.first_name, c.first) << c.typed;
        EXPECT_EQ(name.last_name, c.last) << c.typed;
    }
}

TEST(EmailCompose, PlaceholdersFillInTheirOrderSoEarlierValuesAreSearchedAgain)
{
    // A number is filled in as its digits and null as an empty text.
    const Json info = Json::object({{"project_name", "Tower {summary} {client_name}"},
                                    {"client_name", "Client {first_name}"},
                                    {"user_phone", 5551234},
                                    {"user_role", nullptr}});
    Replacements r = template_replacements(info, "Mari", "03.01.2027", "Regards {project_name}");
    QStringList keys;
    for (const auto& [key, value] : r)
        keys << key;
    // The order matters, because each placeholder is replaced in the text left by those before it.
    // Keys that the info lacks, such as the project address, get an entry too.
    EXPECT_EQ(keys, (QStringList{"{first_name}", "{project_name}", "{project_address}", "{client_name}",
                                 "{client_email}", "{client_phone}", "{user_name}", "{user_role}",
                                 "{user_email}", "{user_phone}", "{quote_deadline}", "{email_signature}"}));
    r.emplace_back("{summary}", "- Walls");
    // The project name brings "{client_name}" (filled later) and "{summary}" (last); the client's
    // "{first_name}" came too late to be filled; the signature's "{project_name}" also.
    EXPECT_EQ(render_template_text("{project_name} | {user_phone} | {user_role} | {quote_deadline} | "
                                   "{email_signature} | {missing}",
                                   r),
              "Tower - Walls Client {first_name} | 5551234 |  | 03.01.2027 | Regards {project_name} | {missing}");
}

TEST(EmailCompose, SignatureTextSavedOrMadeFromTheSender)
{
    struct Case
    {
        Json info;
        const char* text;
    };
    // A saved signature is trimmed and used as it is; one of blanks counts as not saved. The text
    // is then built line by line, with the project name standing in for a missing user name.
    // Missing parts leave neither an empty line nor a lone " | ".
    const std::vector<Case> cases = {
        {Json::object({{"email_signature", "  Saved\n"}, {"user_name", "Mari"}}), "Saved"},
        {Json::object({{"email_signature", "  "}, {"user_name", " Mari "}, {"user_role", "Estimator"},
                       {"user_email", "m@x.ee"}, {"user_phone", " 555 "}}),
         "Best regards,\nMari\nEstimator\nm@x.ee | 555"},
        {Json::object({{"project_name", "Tower"}, {"user_phone", "555"}}), "Best regards,\nTower\n555"},
        {Json::object(), "Best regards,"},
        {Json(nullptr), "Best regards,"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(email_signature_text(c.info), c.text) << c.info.dump();
}

TEST(EmailCompose, StoredDisplayWidths)
{
    struct Case
    {
        const char* stored;
        int width;
    };
    // A comma works as the decimal sign and the fraction is dropped. Numbers are held between 40
    // and 900, so "12" and "-3" both give 40, while text that is no finite number gives 220.
    const std::vector<Case> cases = {{"250,5", 250}, {"abc", 220}, {"5000", 900}, {"", 220}, {"12", 40},
                                     {" 180 ", 180}, {"-3", 40}, {"nan", 220}, {"inf", 220}};
    for (const Case& c : cases)
        EXPECT_EQ(signature_image_width(c.stored), c.width) << c.stored;
    // A first logo keeps its own width between 40 and 320.
    EXPECT_EQ(first_logo_display_width(1200), 320);
    EXPECT_EQ(first_logo_display_width(30), 40);
    EXPECT_EQ(first_logo_display_width(200), 200);
}

TEST(EmailCompose, LogoBytesAreReadStrictlyAndDecodedOnlyUnderTheLimit)
{
    const QByteArray logo = png(120, 60);
    EXPECT_EQ(strict_base64_bytes(QString::fromLatin1(logo.toBase64())), logo);
    // One foreign character makes the whole text invalid; it is not skipped.
    EXPECT_TRUE(strict_base64_bytes(QString::fromLatin1(logo.toBase64()).insert(8, '*')).isEmpty());
    EXPECT_EQ(readable_image_size(logo), QSize(120, 60));
    EXPECT_FALSE(readable_image_size("not an image at all"));
    EXPECT_FALSE(readable_image_size({}));

    const QByteArray huge = claimed_png(30000, 30000);
    // Makes sure that the refusal below comes from the claimed size, not from the length of the
    // data. At 4 bytes per pixel the picture would need 3.6 GB.
    ASSERT_LT(huge.size(), 200);
    EXPECT_FALSE(readable_image_size(huge)) << "a small file claiming a huge picture is not decoded";
    EXPECT_TRUE(decode_image_scaled(huge, 200).isNull());

    const QImage scaled = decode_image_scaled(logo, 40);
    // The height follows the width: 120x60 at width 40 is 20 high.
    EXPECT_EQ(scaled.size(), QSize(40, 20));
    // 900x1 at width 40 would be about 0.04 pixels high, which rounds to nothing.
    EXPECT_EQ(decode_image_scaled(png(900, 1), 40).height(), 1) << "at least one pixel high";
}

TEST(EmailCompose, SignatureSummary)
{
    const QByteArray logo = png(120, 60);
    const SignatureImage image{"logo.png", "image/png", QString::fromLatin1(logo.toBase64())};
    // Worked out from the bytes, since the encoded length depends on the PNG encoder in use.
    const QString kb = QString::number(logo.size() / 1024.0, 'f', 1);
    struct Case
    {
        QString text;
        SignatureImage image;
        QString summary;
    };
    // Blank lines at both ends go, but the one inside and the blank before "Mari" stay. Text that
    // is not base64 gives "unknown size". "AAAA" decodes to 3 bytes that are no picture, so the
    // size rounds to 0.0 KB and no pixels are named. An image without a type is left out.
    const std::vector<Case> cases = {
        {"", {}, "(none)"},
        {"\n  \nBest regards,  \n\n Mari\n\n", {}, "Best regards,\n\n Mari"},
        {"", image, "logo.png (120x60px, " + kb + " KB, email width 180px)"},
        {"Hi", {"x.png", "image/png", "@@@"}, "Hi\nx.png (unknown size)"},
        {"Hi", {"x.bin", "image/png", "AAAA"}, "Hi\nx.bin (0.0 KB)"},
        {"Hi", {"x.png", "", "AAAA"}, "Hi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(signature_summary_text(c.text, c.image, 180), c.summary) << c.text.toStdString();
}

TEST(EmailCompose, PreviewText)
{
    // The package line falls back to the first text when no package name is given.
    EXPECT_EQ(compose_preview_text(" Bid ", "{x}", "Hello", "", ""),
              "Subject: Bid\n\nHello\n\nProcurement package: Bid");
    // A blank subject gives way to the second text, which is trimmed as well.
    EXPECT_EQ(compose_preview_text("  ", " raw ", "Body", "logo.png", " Package "),
              "Subject: raw\n\nBody\n\n[Signature image: logo.png]\n\nProcurement package: Package");
    // With nothing to name the package, its line is left out, while the subject line stays.
    EXPECT_EQ(compose_preview_text("", "", "Body", "", ""), "Subject: \n\nBody");
}


TEST(EmailCompose, SelectionLinesDropTheLeadingCode)
{
    struct Case
    {
        const char* label;
        const char* shown;
    };
    // A leading word of digits and dots is dropped as a code. A letter or hyphen in it, as in
    // "2x4" or "117-1", keeps it, and so do dots without a digit. A label that is nothing but a
    // code becomes empty.
    const std::vector<Case> cases = {
        {"1170000001 Walls - 3 m2", "Walls - 3 m2"},
        {"11.2 Plaster work", "Plaster work"},
        {"A10 Walls", "A10 Walls"},
        {"117-1 Kerb", "117-1 Kerb"},
        {"... dots only", "... dots only"},
        {"2x4 Studs", "2x4 Studs"},
        {"117", ""},
        {"Paint – 12.00 m2", "Paint – 12.00 m2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(label_without_leading_code(QString::fromUtf8(c.label)), QString::fromUtf8(c.shown)) << c.label;

    EXPECT_EQ(selection_lines_text({}), "");
    EXPECT_EQ(selection_lines_text({"117 Walls", "Paint"}), "- Walls\n- Paint");
    // Blank space at the end of the body is cut, so exactly one empty line stands before the
    // heading. These items are indented by one blank, unlike those above.
    EXPECT_EQ(body_with_selection("Hello,\n\n  \n", "Selected quantities:", {"117 Walls", "Paint"}),
              "Hello,\n\nSelected quantities:\n - Walls\n - Paint");
    EXPECT_EQ(body_with_selection("", "Selected subcomponents:", {"Paint"}), "Selected subcomponents:\n - Paint");
    // Without a selection the body comes back untouched, trailing blanks included.
    EXPECT_EQ(body_with_selection("Keep  ", "Selected quantities:", {}), "Keep  ");
}

} // namespace
