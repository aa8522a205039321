/*
 * Finds, previews and deletes stored template rows in one dialog, and edits a signature's text,
 * logo and display width in the other. The picker ties a list entry to its row in rows_ by name,
 * so a deletion has to change both the list and the rows. The signature editor keeps the logo as
 * strings in the image fields, and the text and width in their widgets. Its handlers change that
 * state and end in refresh(), which redraws the label and preview from it, while data() reads the
 * same state for the caller. Questions and messages go through the prompts member.
 */
#include "kelvoran/ui/email/email_template_dialogs.h"

#include "kelvoran/services/email_compose.h"
#include "kelvoran/services/email_templates.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelvoran::ui {

namespace {

// The order is fixed: index 0 is the name, 1 the MIME type and 2 the base64 data. The constructor
// reads by these positions and data() writes by them, so reordering the entries would have to be
// matched in both places.
const char* const kSignatureKeys[] = {"email_signature_image_name", "email_signature_image_mime",
                                      "email_signature_image_data"};

// Project information that is not a JSON object gives an empty string for any key, so the editor
// then opens blank.
QString info_text(const Json& info, const char* key)
{
    return info.is_object() ? json_to_qstring(member(info, key)) : QString();
}

} // namespace

// ---- EmailTemplatePickerDialog --------------------------------------------------------------

EmailTemplatePickerDialog::EmailTemplatePickerDialog(QWidget* parent, std::vector<Json> templates,
                                                     PromptSeam prompts_)
    : QDialog(parent)
    , prompts(std::move(prompts_))
    , rows_(std::move(templates))
{
    setWindowTitle(QStringLiteral("Load email template"));
    resize(520, 420);
    auto* layout = new QVBoxLayout(this);
    list_templates = new QListWidget(this);
    // Entries follow the order of rows_ but carry only the name. Later lookups go through that
    // text, not through the row number.
    for (const Json& row : rows_)
        list_templates->addItem(json_string(row, "name"));
    layout->addWidget(list_templates, 1);
    txt_preview = new QPlainTextEdit(this);
    txt_preview->setReadOnly(true);
    txt_preview->setMaximumHeight(150);
    layout->addWidget(txt_preview);
    auto* buttons = new QHBoxLayout;
    btn_delete = new QPushButton(QStringLiteral("Delete"), this);
    btn_load = new QPushButton(QStringLiteral("Load"), this);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btn_delete);
    buttons->addStretch();
    buttons->addWidget(btn_load);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    // Connected before the first row is selected below, so selecting it already fills the preview.
    connect(list_templates, &QListWidget::currentRowChanged, this, [this] { show_preview(); });
    connect(list_templates, &QListWidget::itemDoubleClicked, this, [this] { load_selected(); });
    connect(btn_delete, &QPushButton::clicked, this, [this] { delete_selected(); });
    connect(btn_load, &QPushButton::clicked, this, [this] { load_selected(); });
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (list_templates->count() > 0)
        list_templates->setCurrentRow(0);
    // Also covers an empty list, where no selection signal comes and the preview has to be cleared
    // here.
    show_preview();
}

// Finds the row by the text of the current entry. With no current entry, or a name that no longer
// has a row, the index is -1 and the preview is emptied instead of keeping the previous template's
// text.
void EmailTemplatePickerDialog::show_preview()
{
    QListWidgetItem* item = list_templates->currentItem();
    const int at = item ? services::find_template_row(rows_, item->text()) : -1;
    if (at < 0) {
        txt_preview->clear();
        return;
    }
    txt_preview->setPlainText(QStringLiteral("Subject: ") + json_string(rows_[at], "subject") +
                              QStringLiteral("\n\n") + json_string(rows_[at], "body"));
}

// Removes the entry from the list, then the matching rows from rows_, then stores what is left.
// Nothing changes until the user has confirmed.
void EmailTemplatePickerDialog::delete_selected()
{
    QListWidgetItem* item = list_templates->currentItem();
    if (item == nullptr)
        return;
    // Copied before the entry is deleted, because the name is still needed to find the rows
    // afterwards.
    const QString name = item->text();
    if (!confirm(prompts, this, QStringLiteral("Delete template"),
                 QStringLiteral("Delete template '%1'?").arg(name)))
        return;
    // takeItem() hands ownership back to the caller, so the entry must be deleted here. Taking it
    // out can also move the current row and run show_preview() while rows_ still holds the deleted
    // template; the call at the end settles the preview.
    delete list_templates->takeItem(list_templates->row(item));
    // Looks the name up again after each erase, since erasing shifts the later indexes. With two
    // rows of the same name both go: the first pass removes one, the second the other, and the
    // third lookup gives a negative index that ends the loop.
    for (int at = services::find_template_row(rows_, name); at >= 0;
         at = services::find_template_row(rows_, name))
        rows_.erase(rows_.begin() + at);
    // Written at once: the deletion stands even when the dialog is cancelled. A failure is not
    // caught here; it reaches the program's unexpected-error box.
    services::_save_email_templates(rows_);
    show_preview();
}

// Serves both the Load button and a double click. Without a usable selection the dialog stays open
// after the message.
void EmailTemplatePickerDialog::load_selected()
{
    QListWidgetItem* item = list_templates->currentItem();
    const int at = item ? services::find_template_row(rows_, item->text()) : -1;
    if (at < 0) {
        prompts.information(this, QStringLiteral("Template"), QStringLiteral("Select a template first."));
        return;
    }
    // Set before accept(), so the caller finds the row in place as soon as the dialog reports that
    // it was accepted.
    selected_template = rows_[at];
    accept();
}

// ---- SignatureEditorDialog ------------------------------------------------------------------

SignatureEditorDialog::SignatureEditorDialog(QWidget* parent, const Json& info, PromptSeam prompts_)
    : QDialog(parent)
    , prompts(std::move(prompts_))
    , image_name_(info_text(info, kSignatureKeys[0]))
    , image_mime_(info_text(info, kSignatureKeys[1]))
    , image_data_(info_text(info, kSignatureKeys[2]))
    , image_width_(info_text(info, "email_signature_image_width"))
{
    setWindowTitle(QStringLiteral("Email signature"));
    resize(560, 520);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Signature text:"), this));
    edit_text = new QPlainTextEdit(info_text(info, "email_signature"), this);
    edit_text->setPlaceholderText(QStringLiteral("Best regards,\nName\nCompany\nPhone / email"));
    edit_text->setMinimumHeight(110);
    layout->addWidget(edit_text);

    auto* image_row = new QHBoxLayout;
    image_row->addWidget(new QLabel(QStringLiteral("Image:"), this));
    lbl_image = new QLabel(this);
    image_row->addWidget(lbl_image, 1);
    btn_add_image = new QPushButton(QStringLiteral("Add image"), this);
    btn_remove_image = new QPushButton(QStringLiteral("Remove"), this);
    btn_save_signature = new QPushButton(QStringLiteral("Save signature"), this);
    btn_load_signature = new QPushButton(QStringLiteral("Load signature"), this);
    // The loop order is the order of the buttons from left to right.
    for (QPushButton* b : {btn_add_image, btn_remove_image, btn_save_signature, btn_load_signature})
        image_row->addWidget(b);
    layout->addLayout(image_row);

    auto* width_row = new QHBoxLayout;
    width_row->addWidget(new QLabel(QStringLiteral("Image display width:"), this));
    spin_width = new QSpinBox(this);
    // The range is set before the first value, because a spin box forces a value into the range it
    // has at that moment.
    spin_width->setRange(services::SIGNATURE_WIDTH_MIN, services::SIGNATURE_WIDTH_MAX);
    spin_width->setSingleStep(10);
    spin_width->setSuffix(QStringLiteral(" px"));
    // The spin box gets a usable number while image_width_ keeps the stored text. If that text is
    // empty it stays empty, which is how add_image() later knows that no width has been set yet.
    set_width(services::signature_image_width(image_width_));
    width_row->addWidget(spin_width);
    width_row->addStretch();
    layout->addLayout(width_row);

    layout->addWidget(new QLabel(QStringLiteral("Preview:"), this));
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("signature_preview"));
    // The selector names this one frame. QLabel derives from QFrame, so a plain QFrame rule would
    // also draw the border around the two labels inside.
    frame->setStyleSheet(
        QStringLiteral("QFrame#signature_preview { background: white; border: 1px solid #9ca3af; }"));
    frame->setMinimumHeight(160);
    auto* preview = new QVBoxLayout(frame);
    preview->setContentsMargins(10, 8, 10, 8);
    lbl_preview_text = new QLabel(frame);
    // Plain text keeps markup typed into the signature visible as characters instead of having it
    // rendered.
    lbl_preview_text->setTextFormat(Qt::PlainText);
    lbl_preview_text->setWordWrap(true);
    lbl_preview_image = new QLabel(frame);
    lbl_preview_image->setStyleSheet(QStringLiteral("color: #6b7280; background: transparent;"));
    preview->addWidget(lbl_preview_text);
    preview->addWidget(lbl_preview_image);
    preview->addStretch();
    layout->addWidget(frame, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btn_apply = new QPushButton(QStringLiteral("Apply"), this);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btn_apply);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    connect(edit_text, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    // A change made by the user is remembered as the chosen width. One made through set_width() is
    // not, since its callers decide themselves what image_width_ holds. The preview is redrawn in
    // both cases.
    connect(spin_width, &QSpinBox::valueChanged, this, [this](int value) {
        if (!setting_width_)
            image_width_ = QString::number(value);
        refresh();
    });
    connect(btn_add_image, &QPushButton::clicked, this, [this] { add_image(); });
    connect(btn_remove_image, &QPushButton::clicked, this, [this] { remove_image(); });
    connect(btn_save_signature, &QPushButton::clicked, this, [this] { save_signature(); });
    connect(btn_load_signature, &QPushButton::clicked, this, [this] { load_signature(); });
    connect(btn_apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    refresh();
}

// Changes the number shown without counting it as the user's choice. setValue() emits valueChanged
// before it returns, so the flag covers exactly that signal. Setting the number already shown
// emits nothing, so callers that changed other fields must still call refresh().
void SignatureEditorDialog::set_width(int width)
{
    setting_width_ = true;
    spin_width->setValue(width);
    setting_width_ = false;
}

// Takes the width from the spin box, not from image_width_, so a number is delivered even when no
// width was ever chosen or the logo was removed.
Json SignatureEditorDialog::data() const
{
    return Json::object({{"email_signature", to_json(edit_text->toPlainText().trimmed())},
                         {kSignatureKeys[0], to_json(image_name_)},
                         {kSignatureKeys[1], to_json(image_mime_)},
                         {kSignatureKeys[2], to_json(image_data_)},
                         {"email_signature_image_width", to_json(QString::number(spin_width->value()))}});
}

// Redraws the image label and the preview from the held fields and the widgets, changing none of
// them. It runs on each text or width change and at the end of the handlers that add, remove or
// load an image.
void SignatureEditorDialog::refresh()
{
    const services::SignatureImage image{image_name_, image_mime_, image_data_};
    const int display = spin_width->value();
    // Without an image the bytes stay empty and nothing is decoded. The label below then shows
    // "(none)".
    const QByteArray bytes = image.present() ? services::strict_base64_bytes(image_data_) : QByteArray();
    const QString size_text = services::image_size_text(bytes.size());
    const std::optional<QSize> size = services::readable_image_size(bytes);
    if (!image.present())
        lbl_image->setText(QStringLiteral("(none)"));
    else if (size)
        lbl_image->setText(QStringLiteral("%1 - %2x%3px - %4 - email width %5px")
                               .arg(image_name_)
                               .arg(size->width())
                               .arg(size->height())
                               .arg(size_text)
                               .arg(display));
    else
        lbl_image->setText(QStringLiteral("%1 - %2").arg(image_name_, size_text));

    const QString text = edit_text->toPlainText().trimmed();
    lbl_preview_text->setText(text.isEmpty() ? QStringLiteral("(No signature text)") : text);
    // Transparent: the window's dark label background would hide the dark text in the white box.
    lbl_preview_text->setStyleSheet(text.isEmpty()
                                        ? QStringLiteral("color: #6b7280; background: transparent;")
                                        : QStringLiteral("color: #111827; background: transparent;"));

    lbl_preview_image->setVisible(image.present());
    // Cleared before the early returns below, so the tooltip of an earlier image cannot stay on a
    // hidden label or beside the text saying that no preview is available.
    lbl_preview_image->setToolTip(QString());
    if (!image.present())
        return;
    const QImage scaled = services::decode_image_scaled(bytes, display);
    if (scaled.isNull()) {
        lbl_preview_image->setPixmap(QPixmap());
        lbl_preview_image->setText(QStringLiteral("Image preview is not available."));
        return;
    }
    lbl_preview_image->setPixmap(QPixmap::fromImage(scaled));
    // Shows the image's own size next to the width it will have in the message. The data size is
    // in units of 1024 bytes with one decimal, so 1536 bytes read as 1.5 KB.
    lbl_preview_image->setToolTip(
        QStringLiteral("%1\nOriginal: %2x%3px\nEmail display: %4px wide\nSize: %5 KB")
            .arg(image_name_)
            .arg(size->width())
            .arg(size->height())
            .arg(display)
            .arg(QString::number(bytes.size() / 1024.0, 'f', 1)));
}

// Checks the chosen file step by step and stores it only after the last check. Any early return
// leaves the previous logo, its name and its width as they were.
void SignatureEditorDialog::add_image()
{
    const QString path = prompts.open_file_name(
        this, QStringLiteral("Select signature image"), QString(),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp);;All files (*)"));
    if (path.isEmpty())
        return;
    // Judged by the file name's extension alone, without opening the file: "logo.png" gives
    // image/png and passes, "logo.txt" gives text/plain and is refused.
    const QString mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    if (!mime.startsWith(QLatin1String("image/"))) {
        prompts.warning(this, QStringLiteral("Signature image"),
                        QStringLiteral("Please select an image file."));
        return;
    }
    const QString too_large = QStringLiteral("Please use a logo image smaller than 2 MB.");
    // Known too large before anything is read: a huge file is never loaded whole.
    if (QFileInfo(path).size() > services::SIGNATURE_IMAGE_MAX_BYTES) {
        prompts.warning(this, QStringLiteral("Signature image"), too_large);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        prompts.warning(this, QStringLiteral("Signature image"),
                        QStringLiteral("Failed to read image:\n") + file.errorString());
        return;
    }
    // Asks for one byte more than the limit. A file that grew after the size check then shows up
    // as too large, instead of being cut at the limit and stored incomplete.
    const QByteArray bytes = file.read(services::SIGNATURE_IMAGE_MAX_BYTES + 1);
    if (bytes.size() > services::SIGNATURE_IMAGE_MAX_BYTES) {
        prompts.warning(this, QStringLiteral("Signature image"), too_large);
        return;
    }
    image_name_ = QFileInfo(path).fileName();
    image_mime_ = mime;
    image_data_ = QString::fromLatin1(bytes.toBase64());
    // Only an image added while no width is set proposes one from its own pixel width. A width
    // that was stored, loaded or chosen survives a change of logo.
    if (image_width_.trimmed().isEmpty()) {
        if (const std::optional<QSize> size = services::readable_image_size(bytes)) {
            const int width = services::first_logo_display_width(size->width());
            // Recorded by hand, because set_width() keeps the spin box signal from doing it.
            image_width_ = QString::number(width);
            set_width(width);
        }
    }
    refresh();
}

// Clears the width text as well, so the next image added counts as a first logo again. The spin
// box keeps its number until then.
void SignatureEditorDialog::remove_image()
{
    image_name_.clear();
    image_mime_.clear();
    image_data_.clear();
    image_width_.clear();
    refresh();
}

// Stores the current text, logo and width under a name among the saved signatures. The dialog
// stays open, and the project's own values still reach the caller only through data().
void SignatureEditorDialog::save_signature()
{
    const QString text = edit_text->toPlainText().trimmed();
    // Either text or an image is enough. A width alone is not worth a saved signature.
    if (text.isEmpty() && image_data_.trimmed().isEmpty()) {
        prompts.information(this, QStringLiteral("Signature"), QStringLiteral("Nothing to save."));
        return;
    }
    // Proposes the image's file name without its last extension: "logo.final.png" is offered as
    // "logo.final".
    const QString offered =
        image_name_.isEmpty() ? QStringLiteral("Email signature") : QFileInfo(image_name_).completeBaseName();
    const std::optional<QString> typed =
        prompts.text(this, QStringLiteral("Save signature"), QStringLiteral("Signature name:"), offered);
    if (!typed)
        return;
    const QString name = typed->trimmed();
    if (name.isEmpty()) {
        prompts.information(this, QStringLiteral("Signature"), QStringLiteral("Signature name is required."));
        return;
    }
    std::vector<Json> rows = services::_load_signature_templates();
    // A refusal returns while only the local copy has been read, so the stored signatures stay
    // untouched. After a yes the old row is dropped and the new one appended, which moves a
    // replaced signature to the end of the list.
    if (const int at = services::find_template_row(rows, name); at >= 0) {
        if (!confirm(prompts, this, QStringLiteral("Save signature"),
                     QStringLiteral("Signature '%1' already exists. Replace it?").arg(name)))
            return;
        rows.erase(rows.begin() + at);
    }
    // These shorter keys are the ones load_signature() reads back, and differ from the project
    // keys used by data(). The two sides must change together.
    rows.push_back(Json::object({{"name", to_json(name)},
                                 {"text", to_json(text)},
                                 {"image_name", to_json(image_name_)},
                                 {"image_mime", to_json(image_mime_)},
                                 {"image_data", to_json(image_data_)},
                                 {"image_width", to_json(QString::number(spin_width->value()))}}));
    try {
        services::_save_signature_templates(rows);
    } catch (const std::exception& e) {
        prompts.warning(this, QStringLiteral("Signature"),
                        QStringLiteral("Failed to save signature:\n") + QString::fromUtf8(e.what()));
    }
}

// Replaces text, logo and width in the editor with a saved signature. Cancelling the choice
// changes nothing.
void SignatureEditorDialog::load_signature()
{
    const std::vector<Json> rows = services::_load_signature_templates();
    if (rows.empty()) {
        prompts.information(this, QStringLiteral("Signature"), QStringLiteral("No saved signatures found."));
        return;
    }
    QStringList names;
    for (const Json& row : rows)
        names << json_string(row, "name");
    const std::optional<int> chosen =
        prompts.list_entry(this, QStringLiteral("Load signature"), QStringLiteral("Signature:"), names, 0);
    // Guards the index used just below against a cancelled prompt and against an answer outside
    // the list.
    if (!chosen || *chosen < 0 || *chosen >= names.size())
        return;
    // Goes back from the name to its first row. With the names A, B, A, choosing the third entry
    // loads row 0.
    const Json& row = rows[static_cast<std::size_t>(names.indexOf(names[*chosen]))];
    // Setting the text already triggers a refresh while the image fields still belong to the
    // previous signature. The refresh at the end shows the complete new state.
    edit_text->setPlainText(json_string(row, "text"));
    image_name_ = json_string(row, "image_name");
    image_mime_ = json_string(row, "image_mime");
    image_data_ = json_string(row, "image_data");
    image_width_ = json_string(row, "image_width");
    // A signature saved without a width leaves the spin box as it is. image_width_ is then empty,
    // so the next image added may propose its own width.
    if (!image_width_.isEmpty())
        set_width(services::signature_image_width(image_width_));
    refresh();
}

} // namespace kelvoran::ui
