/*
 * Drives the signature editor dialog by clicking its buttons and reading back its widgets and its
 * data() result. Message boxes, the file chooser, the name question and the list choice are
 * answered by lambdas placed on the dialog's prompts member, so a lambda has to be in place before
 * the click that needs it. The tests go from adding a logo, through stored widths, to saving,
 * loading and replacing signatures in the template store. Each test starts with its own TempHome,
 * and the image files it uses are written there.
 */
#include "kelvoran/ui/email/email_template_dialogs.h"

#include "kelvoran/services/email_templates.h"
#include "test_support.h"
#include "ui/prompt_answers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace kelvoran::ui {
namespace {

// Returns the path it was given so that a call can stand directly in a table of cases. A failed
// save is reported with EXPECT, because the ASSERT macros need a function that returns void.
QString write_png(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(path));
    return path;
}

TEST(SignatureEditor, LogoSizeLimitFirstWidthAndWhatIsRefused)
{
    testing::TempHome home;
    // A PNG padded to an exact size: the bytes after its end do not stop it from being read.
    auto padded_png = [&](const QString& name, qint64 size) {
        // The length of the encoded PNG is not known beforehand, so the padding is worked out as
        // the difference to the wanted size. The size asked for must therefore be larger than the
        // bare PNG.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage(64, 16, QImage::Format_RGB32).save(&buffer, "PNG");
        bytes.append(QByteArray(size - bytes.size(), '\0'));
        return testing::TempHome::write_text(home.home_file(name), bytes);
    };
    struct Case
    {
        QString path;
        QString warning; // empty: taken
        int width;       // the spin box after adding to a fresh editor
    };
    // The first width follows the picture between two bounds: 1200 pixels give 320, 30 give 40,
    // and 64 stay 64. The size limit is inclusive, 2 * 1024 * 1024 = 2097152 bytes being taken and
    // one byte more refused. A refused file leaves the spin box at its default of 220.
    const std::vector<Case> cases = {
        {write_png(home.home_file("wide.png"), 1200, 100), "", 320},
        {write_png(home.home_file("narrow.png"), 30, 10), "", 40},
        {padded_png("exact.png", 2097152), "", 64},
        {padded_png("over.png", 2097153), "Signature image: Please use a logo image smaller than 2 MB.", 220},
        {testing::TempHome::write_text(home.home_file("notes.txt"), "text"),
         "Signature image: Please select an image file.", 220},
        // Named as an image but not one: taken, described by name and size only.
        {testing::TempHome::write_text(home.home_file("fake.png"), QByteArray(2048, 'x')), "", 220},
    };
    for (const Case& c : cases) {
        // A new editor for each case, so that 220 can only be the untouched default and not a
        // width left by the case before.
        SignatureEditorDialog editor(nullptr, Json::object());
        QStringList boxes;
        testing::record_boxes(editor.prompts, [&](QMessageBox::Icon, const QString& title,
                                                  const QString& text) { boxes << title + ": " + text; });
        editor.prompts.open_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
            return c.path;
        };
        editor.btn_add_image->click();
        // An empty list joins to an empty string, so a taken image must show no box at all, and a
        // second box would add a line and fail the comparison.
        EXPECT_EQ(boxes.join('\n'), c.warning) << c.path.toStdString();
        EXPECT_EQ(editor.spin_width->value(), c.width) << c.path.toStdString();
        const Json data = editor.data();
        // The image name is stored exactly when there was no warning; a refused file must leave
        // nothing behind in the data.
        EXPECT_EQ(data["email_signature_image_name"].get<std::string>().empty(), !c.warning.isEmpty());
    }

    // A broken image under an image name: a plain description and no picture.
    SignatureEditorDialog editor(nullptr, Json::object({{"email_signature_image_name", "fake.png"},
                                                        {"email_signature_image_mime", "image/png"},
                                                        {"email_signature_image_data", "eHh4eA=="}}));
    // Eight base64 characters with two of padding stand for four bytes, which round to 0.0 KB.
    EXPECT_EQ(editor.lbl_image->text(), "fake.png - 0.0 KB");
    EXPECT_EQ(editor.lbl_preview_image->text(), "Image preview is not available.");
    SignatureEditorDialog bad_base64(nullptr, Json::object({{"email_signature_image_name", "x.png"},
                                                            {"email_signature_image_mime", "image/png"},
                                                            {"email_signature_image_data", "not*base64"}}));
    // Data that cannot be decoded still keeps its name on the label; just the size is given up.
    EXPECT_EQ(bad_base64.lbl_image->text(), "x.png - unknown size");
}

TEST(SignatureEditor, StoredWidthsReadAsNumbersClampedWithTheirDefault)
{
    testing::TempHome home;
    // A decimal comma is accepted and the fraction dropped, so "250,5" gives 250. Numbers outside
    // the range move to its nearest end, 12 to 40 and 5000 to 900, while text without a number
    // falls back to 220. The upper end is wider here than the 320 given to a newly added picture.
    const std::vector<std::pair<const char*, int>> cases = {{"250,5", 250}, {"abc", 220}, {"5000", 900},
                                                            {"", 220},      {"12", 40},   {"180", 180}};
    for (const auto& [stored, width] : cases) {
        SignatureEditorDialog editor(nullptr, Json::object({{"email_signature_image_width", stored}}));
        EXPECT_EQ(editor.spin_width->value(), width) << stored;
        // What is handed back is the corrected width as text, so a stored "5000" leaves the dialog
        // as "900".
        EXPECT_EQ(editor.data()["email_signature_image_width"], std::to_string(width)) << stored;
    }
}

TEST(SignatureEditor, SignaturesAreSavedReplacedAndLoadedBack)
{
    testing::TempHome home;
    const QString logo = write_png(home.home_file("company-logo.png"), 100, 50);
    SignatureEditorDialog editor(nullptr, Json::object());
    QStringList boxes;
    testing::record_boxes(editor.prompts, [&](QMessageBox::Icon, const QString& title, const QString& text) {
        boxes << title + ": " + text;
    });
    // With neither text nor logo the save stops at this box, before a name is asked for.
    editor.btn_save_signature->click();
    EXPECT_EQ(boxes, QStringList{"Signature: Nothing to save."});

    QStringList offered;
    // One answer for each save that asks for a name, used up in this order. A further save in this
    // test needs a further entry.
    std::vector<QString> names = {"Logo", "plain", "LOGO"};
    std::size_t asked = 0;
    editor.prompts.text = [&](QWidget*, const QString&, const QString&, const QString& preset) {
        offered << preset;
        return std::optional<QString>(names[asked++]);
    };
    QStringList questions;
    editor.prompts.question = [&](QWidget*, const QString&, const QString& text, QMessageBox::StandardButtons,
                                  QMessageBox::StandardButton) {
        questions << text;
        return QMessageBox::Yes;
    };
    editor.prompts.open_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
        return logo;
    };
    editor.edit_text->setPlainText("With logo");
    editor.btn_add_image->click();
    // Set after the image is added, because adding it puts the picture's own width, here 100, into
    // the spin box.
    editor.spin_width->setValue(180);
    editor.btn_save_signature->click();
    editor.btn_remove_image->click();
    editor.edit_text->setPlainText("Text only");
    editor.btn_save_signature->click();
    // The name offered is the logo's file name without its suffix, or a fixed text when there is
    // no logo.
    EXPECT_EQ(offered, (QStringList{"company-logo", "Email signature"}));

    std::vector<Json> rows = services::_load_signature_templates();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["name"], "Logo");
    EXPECT_EQ(rows[0]["image_width"], "180");
    EXPECT_EQ(rows[1]["name"], "plain");
    // A signature without a logo stores empty strings for the image fields; a missing key would
    // read as null and fail here.
    EXPECT_EQ(rows[1]["image_name"], "");
    EXPECT_EQ(rows[1]["image_data"], "");

    // Loading the logo signature brings back its width; the text-only one then removes the logo.
    editor.spin_width->setValue(400);
    // The answer is an index into the entries, which are listed in the order they were saved.
    editor.prompts.list_entry = [&](QWidget*, const QString&, const QString&, const QStringList& entries,
                                    int) {
        EXPECT_EQ(entries, (QStringList{"Logo", "plain"}));
        return std::optional<int>(0);
    };
    editor.btn_load_signature->click();
    EXPECT_EQ(editor.edit_text->toPlainText(), "With logo");
    EXPECT_EQ(editor.spin_width->value(), 180);
    EXPECT_EQ(editor.data()["email_signature_image_name"], "company-logo.png");
    EXPECT_TRUE(editor.lbl_image->text().startsWith("company-logo.png - 100x50px - "));
    editor.prompts.list_entry = [](QWidget*, const QString&, const QString&, const QStringList&, int) {
        return std::optional<int>(1);
    };
    editor.btn_load_signature->click();
    EXPECT_EQ(editor.data()["email_signature_image_name"], "");
    EXPECT_EQ(editor.lbl_image->text(), "(none)");
    // The editor is never shown, so isVisible() would be false whatever the label's state;
    // isVisibleTo() tells whether the label itself was hidden.
    EXPECT_FALSE(editor.lbl_preview_image->isVisibleTo(&editor));

    // Saving under a name that differs only in case replaces after the question.
    editor.btn_save_signature->click();
    // The whole list is compared, so this also proves that the first two saves asked nothing.
    EXPECT_EQ(questions, QStringList{"Signature 'LOGO' already exists. Replace it?"});
    rows = services::_load_signature_templates();
    // The count stays at two and the new row stands in the old one's place, now with the text last
    // loaded from "plain".
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["name"], "LOGO");
    EXPECT_EQ(rows[0]["text"], "Text only");
}

} // namespace
} // namespace kelvoran::ui
