/*
 * Runs the bid-request composer: recipients are ticked in a tree of contact groups, subject and
 * body are written with template tags, and a preview shows the rendered result. The widgets are
 * built first, then filled with settings, contacts and default texts, and the preview's text
 * signals are connected last. After that, a changed text, deadline or recipient tick leads to a
 * fresh preview. Contacts and project details stay in the window's sections and are edited there,
 * while the SMTP settings are worked on as a local copy. Flags mark ticks set by code, so that
 * they are not taken for the user's.
 */
#include "kelvoran/ui/email/email_composer.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/project/contacts_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/services/contacts_file_sync.h"
#include "kelvoran/services/email_address.h"
#include "kelvoran/services/email_templates.h"
#include "kelvoran/ui/email/email_log_controller.h"
#include "kelvoran/ui/email/email_template_dialogs.h"
#include "kelvoran/ui/email/smtp_settings_dialog.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/window/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvoran::ui {

namespace {

// A contact row keeps the index of its group under the first role and its own index within the
// group under the second; a group row keeps -1 under the first. The indexes refer to the window's
// contact groups and hold only as long as that list is unchanged.
constexpr int kGroupRole = Qt::UserRole;
constexpr int kContactRole = Qt::UserRole + 1;
const QString kAlternateRows = QStringLiteral("QTreeView { alternate-background-color: #262c33; }");

// The controls of the composer's right half and Send arrive with the bid-request sending; until
// then they are laid out, disabled, and carry the operation that will drive them.
template <class Control> Control* pending(Control* control, const char* operation)
{
    // Returning the control lets it be created, marked and assigned in one expression. The
    // template serves widgets and menu actions alike, since both have setEnabled and setProperty.
    control->setEnabled(false);
    control->setProperty(panels::PENDING_OPERATION_PROPERTY, QString::fromLatin1(operation));
    return control;
}

bool same_address(const QString& a, const QString& b)
{
    // Case and outer blanks do not count, so an address typed in capitals or with a trailing space
    // matches the one already saved.
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

EmailSendDialog::EmailSendDialog(KelvoranQt& win, QWidget* parent)
    : QDialog(parent)
    , window(win)
{
    // Taken from memory before the contacts file is read, so the summary label has settings to
    // show whatever the reading brings.
    smtp_settings_local = window.contacts_section().smtp_settings;
    build_widgets();
    _update_smtp_summary();
    _update_email_log_button();
    // A contacts file that cannot be read must not keep the composer from opening; the contacts
    // the window holds are used then.
    try {
        services::ContactsFileSync::of(window).load_if_changed(window);
    } catch (...) {
    }
    // Copied a second time because the load may have replaced the window's settings.
    _sync_smtp_from_parent();
    _populate_manual_group_combo();
    _populate_contacts_tree();
    _populate_defaults();

    connect(edit_subject, &QLineEdit::textChanged, this, [this] { _render_preview(); });
    connect(edit_bid_package_name, &QLineEdit::textChanged, this, [this] { _render_preview(); });
    connect(txt_body, &QPlainTextEdit::textChanged, this, [this] { _render_preview(); });
    connect(date_deadline, &QDateEdit::dateChanged, this, [this] { _render_preview(); });

    _update_smtp_summary();
    _update_signature_summary();
    connect_summary_controls();
    _render_preview();
}

// Creates the child widgets and connects the buttons and menus, so it must run before any method
// that reads a widget. The fields that drive the preview are connected by the constructor instead,
// after the defaults are in, so that filling them does not render the preview again and again.
void EmailSendDialog::build_widgets()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // 1. SMTP bar.
    auto* bar = new QHBoxLayout;
    btn_smtp_settings = new QPushButton(QStringLiteral("SMTP settings…"), this);
    btn_email_log = new QPushButton(this);
    lbl_smtp_summary = new QLabel(this);
    lbl_smtp_summary->setWordWrap(true);
    bar->addWidget(btn_smtp_settings);
    bar->addWidget(btn_email_log);
    bar->addWidget(lbl_smtp_summary, 1);
    layout->addLayout(bar);

    // 2. Recipients on the left, what the request is about on the right.
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(splitter);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    contacts_tree = new QTreeWidget(left);
    contacts_tree->setColumnCount(2);
    contacts_tree->setHeaderLabels({QStringLiteral("Company / Contact"), QStringLiteral("Email")});
    contacts_tree->setAlternatingRowColors(true);
    // The window's style sheet gives every tree its 16-pixel check boxes but no alternate row
    // colour; the light default would hide the white text of every second row.
    contacts_tree->setStyleSheet(kAlternateRows);
    contacts_tree->setColumnWidth(0, 200);
    left_layout->addWidget(contacts_tree, 1);
    auto* manual = new QFormLayout;
    edit_manual_name = new QLineEdit(left);
    edit_manual_name->setPlaceholderText(QStringLiteral("Name / company"));
    cbo_manual_group = new QComboBox(left);
    edit_manual_email = new QLineEdit(left);
    edit_manual_email->setPlaceholderText(QStringLiteral("name@example.com"));
    btn_add_manual_email = new QPushButton(QStringLiteral("Add email"), left);
    auto* email_row = new QHBoxLayout;
    email_row->addWidget(edit_manual_email, 1);
    email_row->addWidget(btn_add_manual_email);
    manual->addRow(QStringLiteral("Name:"), edit_manual_name);
    manual->addRow(QStringLiteral("Group:"), cbo_manual_group);
    manual->addRow(QStringLiteral("Email:"), email_row);
    left_layout->addLayout(manual);

    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    auto* source_row = new QHBoxLayout;
    cbo_summary_scope = pending(new QComboBox(right), "_on_summary_scope_changed");
    cbo_summary_scope->addItems({QStringLiteral("Project summary"), QStringLiteral("Phase summary")});
    lbl_phase_select = new QLabel(QStringLiteral("Phase:"), right);
    cbo_phase_select = pending(new QComboBox(right), "_on_phase_selection_changed");
    cbo_phase_select->setMinimumWidth(180);
    cbo_content_mode = pending(new QComboBox(right), "_toggle_content_mode");
    cbo_content_mode->addItems({QStringLiteral("Budget items"), QStringLiteral("Subcomponents")});
    btn_pick_budget = pending(new QPushButton(QStringLiteral("Pick items…"), right), "_open_budget_picker");
    source_row->addWidget(new QLabel(QStringLiteral("Summary source:"), right));
    source_row->addWidget(cbo_summary_scope);
    source_row->addWidget(lbl_phase_select);
    source_row->addWidget(cbo_phase_select);
    source_row->addWidget(new QLabel(QStringLiteral("Content:"), right));
    source_row->addWidget(cbo_content_mode);
    source_row->addWidget(btn_pick_budget);
    source_row->addStretch();
    right_layout->addLayout(source_row);
    // In project mode the phase list and its label are hidden.
    lbl_phase_select->setVisible(false);
    cbo_phase_select->setVisible(false);
    summary_tree = pending(new QTreeWidget(right), "_populate_summary_tree");
    summary_tree->setColumnCount(3);
    summary_tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Qty"), QStringLiteral("Unit")});
    summary_tree->setAlternatingRowColors(true);
    summary_tree->setStyleSheet(kAlternateRows);
    summary_tree->setSelectionMode(QAbstractItemView::NoSelection);
    summary_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    summary_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    summary_tree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    subcomponent_list = pending(new QListWidget(right), "_populate_subcomponent_list");
    subcomponent_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The content box starts on "Budget items", which the tree shows, so the list of
    // sub-components begins hidden.
    subcomponent_list->setVisible(false);
    right_layout->addWidget(summary_tree, 1);
    lbl_summary_building = new QLabel(QStringLiteral("Building the list of budget lines…"), right);
    lbl_summary_building->setVisible(false);
    right_layout->addWidget(lbl_summary_building);
    right_layout->addWidget(subcomponent_list, 1);
    // A generated attachment: its tick box and the file name it gets.
    auto attachment_row = [&](const QString& text, const char* operation, QCheckBox*& check,
                              QLineEdit*& name) {
        auto* row = new QHBoxLayout;
        // The two reference parameters are the dialog's own members, so the helper assigns the
        // fields while it lays them out. Each tick box names its own operation; the name fields
        // share one.
        check = pending(new QCheckBox(text, right), operation);
        name = pending(new QLineEdit(right), "_update_attachment_names");
        row->addWidget(check);
        row->addWidget(name, 1);
        right_layout->addLayout(row);
    };
    attachment_row(QStringLiteral("Attach budget Excel (selected items, prices blank)"),
                   "_build_supplier_workbook", chk_attach_excel, edit_excel_name);
    attachment_row(QStringLiteral("Attach viewer ZIP (.morvview inside, selected items)"),
                   "_build_viewer_attachment", chk_attach_viewer, edit_viewer_name);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setSizes({260, 420});
    // The recipients and lines above, the message below, in a splitter of their own: on a low screen
    // the editors' size hints would otherwise squeeze both trees to two rows.
    auto* sections = new QSplitter(Qt::Vertical, this);
    // Otherwise a drag of the handle could fold the recipients or the message away completely.
    sections->setChildrenCollapsible(false);
    sections->addWidget(splitter);
    layout->addWidget(sections, 1);

    // 3. The message.
    auto* message = new QGroupBox(QStringLiteral("Message"), this);
    auto* message_layout = new QVBoxLayout(message);
    auto* tools = new QHBoxLayout;
    auto make_menu_button = [message](const QString& text) {
        auto* button = new QToolButton(message);
        button->setText(text);
        button->setPopupMode(QToolButton::InstantPopup);
        // The menu is a child of its button and is deleted with it. It opens at once on a press,
        // as the button has no action of its own.
        button->setMenu(new QMenu(button));
        return button;
    };
    btn_template = make_menu_button(QStringLiteral("Template"));
    act_save_template = btn_template->menu()->addAction(QStringLiteral("Save template"));
    act_load_template = btn_template->menu()->addAction(QStringLiteral("Load template"));
    btn_insert = make_menu_button(QStringLiteral("Insert"));
    QMenu* insert = btn_insert->menu();
    act_insert_selected =
        pending(insert->addAction(QStringLiteral("Insert selected")), "_insert_summary_into_body");
    act_insert_subcomponents = pending(insert->addAction(QStringLiteral("Insert selected subcomponents")),
                                       "_insert_subcomponents_into_body");
    // The menu inserts the tag, not its present value. The value is filled in at each rendering,
    // so a later change of the deadline or the project name still reaches the text.
    const std::pair<const char*, const char*> tags[] = {{"Insert first name tag", "{first_name}"},
                                                        {"Insert project name", "{project_name}"},
                                                        {"Insert project address", "{project_address}"},
                                                        {"Insert quote deadline", "{quote_deadline}"},
                                                        {"Insert email signature", "{email_signature}"}};
    for (const auto& [label, tag] : tags) {
        // Captured by value below, because the connection outlives the loop and its local array.
        const QString text = QString::fromLatin1(tag);
        connect(insert->addAction(QString::fromLatin1(label)), &QAction::triggered, this,
                [this, text] { _insert_text_at_body(text); });
    }
    btn_attachments = make_menu_button(QStringLiteral("Attachments"));
    act_add_attachments = btn_attachments->menu()->addAction(QStringLiteral("Add attachment(s)"));
    act_remove_attachment = btn_attachments->menu()->addAction(QStringLiteral("Remove selected"));
    date_deadline = new QDateEdit(message);
    date_deadline->setCalendarPopup(true);
    date_deadline->setDisplayFormat(QString(kShownDateFormat));
    // The deadline starts a week ahead: a composer created on the 3rd proposes the 10th.
    date_deadline->setDate(QDate::currentDate().addDays(7));
    list_manual_attachments = new QListWidget(message);
    list_manual_attachments->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    list_manual_attachments->setMaximumWidth(260);
    list_manual_attachments->setMaximumHeight(60);
    tools->addWidget(btn_template);
    tools->addWidget(btn_insert);
    tools->addWidget(btn_attachments);
    tools->addWidget(new QLabel(QStringLiteral("Quote deadline:"), message));
    tools->addWidget(date_deadline);
    tools->addWidget(new QLabel(QStringLiteral("Manual attachments:"), message));
    tools->addWidget(list_manual_attachments);
    tools->addStretch();
    message_layout->addLayout(tools);
    message_layout->addWidget(new QLabel(QStringLiteral("Subject:"), message));
    edit_subject = new QLineEdit(message);
    message_layout->addWidget(edit_subject);
    message_layout->addWidget(new QLabel(QStringLiteral("Bid package name in Procurement:"), message));
    edit_bid_package_name = new QLineEdit(message);
    edit_bid_package_name->setPlaceholderText(QStringLiteral("Uses rendered subject if empty"));
    message_layout->addWidget(edit_bid_package_name);
    message_layout->addWidget(new QLabel(QStringLiteral("Body / Preview:"), message));
    auto* body_splitter = new QSplitter(Qt::Horizontal, message);
    txt_body = new QPlainTextEdit(body_splitter);
    txt_body->setPlaceholderText(QStringLiteral("Email body..."));
    txt_preview = new QPlainTextEdit(body_splitter);
    txt_preview->setReadOnly(true);
    txt_preview->setPlaceholderText(QStringLiteral("Preview will appear here…"));
    body_splitter->addWidget(txt_body);
    body_splitter->addWidget(txt_preview);
    body_splitter->setSizes({360, 360});
    message_layout->addWidget(body_splitter, 1);
    auto* signature_row = new QHBoxLayout;
    lbl_signature_summary = new QLabel(message);
    lbl_signature_summary->setWordWrap(true);
    btn_edit_signature = new QPushButton(QStringLiteral("Edit signature..."), message);
    signature_row->addWidget(new QLabel(QStringLiteral("Email signature:"), message));
    signature_row->addWidget(lbl_signature_summary, 1);
    signature_row->addWidget(btn_edit_signature);
    message_layout->addLayout(signature_row);
    sections->addWidget(message);
    sections->setStretchFactor(0, 3);
    sections->setStretchFactor(1, 5);
    // Shares, not pixels: the splitter scales them to the height it gets.
    sections->setSizes({3000, 5000});

    // 4. Send and Cancel.
    auto* bottom = new QHBoxLayout;
    btn_send = pending(new QPushButton(QStringLiteral("Send"), this), "_send_email");
    lbl_status = new QLabel(this);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    bottom->addWidget(btn_send);
    bottom->addStretch();
    bottom->addWidget(lbl_status);
    bottom->addStretch();
    bottom->addWidget(btn_cancel);
    layout->addLayout(bottom);

    refresh_attachment_list();

    // Embedded in its tab the composer has no button that Enter should press; Enter in the
    // address field adds the address.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    // The return key reaches the same method as the "Add email" button, so both go through the
    // same address and duplicate checks.
    connect(edit_manual_email, &QLineEdit::returnPressed, this, [this] { _add_manual_contact(); });

    connect(btn_smtp_settings, &QPushButton::clicked, this, [this] { _open_smtp_dialog(); });
    connect(btn_email_log, &QPushButton::clicked, this, [this] { _show_email_log(); });
    connect(contacts_tree, &QTreeWidget::itemChanged, this, &EmailSendDialog::on_contact_item_changed);
    connect(btn_add_manual_email, &QPushButton::clicked, this, [this] { _add_manual_contact(); });
    connect(act_save_template, &QAction::triggered, this, [this] { _save_template(); });
    connect(act_load_template, &QAction::triggered, this, [this] { _load_template(); });
    connect(act_add_attachments, &QAction::triggered, this, [this] { _add_attachments(); });
    connect(act_remove_attachment, &QAction::triggered, this, [this] { _remove_selected_attachment(); });
    connect(btn_edit_signature, &QPushButton::clicked, this, [this] { _edit_signature(); });
    connect(btn_cancel, &QPushButton::clicked, this, [this] {
        // While messages go the button reads "Stop sending".
        if (sending()) {
            // reject() does nothing while messages go, so the stop has to be requested here,
            // before it is reached.
            _request_send_stop();
            return;
        }
        reject();
    });
}

// Replaces anything that is not a JSON object, such as null, with an empty object, so callers can
// read and set keys without a check. The reference leads to the window's own data: writing through
// it changes the project.
Json& EmailSendDialog::project_info()
{
    if (!window.lists_section().project_info.is_object())
        window.lists_section().project_info = Json::object();
    return window.lists_section().project_info;
}

// ---- Refresh, accept and reject -----------------------------------------------------------------

void EmailSendDialog::refresh_from_parent()
{
    // The order matters: the SMTP copy is renewed before its label is written, and the preview
    // comes last, when the recipients, the lists and the default texts are in place.
    _sync_smtp_from_parent();
    _update_smtp_summary();
    _update_email_log_button();
    _populate_manual_group_combo();
    _populate_contacts_tree();
    _update_signature_summary();
    rebuild_selection_lists();
    // An empty subject gets its default back; the body only when it is blank too, so that text
    // typed after clearing the subject is never replaced.
    if (edit_subject->text().isEmpty()) {
        const QString subject = services::default_email_subject(project_info());
        edit_subject->setText(subject);
        if (txt_body->toPlainText().trimmed().isEmpty())
            txt_body->setPlainText(services::default_email_body());
    }
    _render_preview();
}

// Accepting and rejecting both reset the composer and do not call QDialog's versions, so the
// dialog is not closed and no result is set. While a send is running neither does anything, which
// leaves the ticks and the status line as they are.
void EmailSendDialog::accept()
{
    if (sending())
        return;
    reset_after_send_or_cancel();
}

void EmailSendDialog::reject()
{
    if (sending())
        return;
    reset_after_send_or_cancel();
}

void EmailSendDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog turns Escape into reject, which here would clear the ticked recipients and lines.
    // Embedded in the tab, the key is ignored and passed on to the parent widget; a composer that
    // is a window of its own keeps the usual handling.
    if (event->key() == Qt::Key_Escape && !isWindow()) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Clears the status line and the recipient ticks and brings the selection lists back to a fresh
// state. The subject, body, package name, deadline and manual attachments are not touched, so the
// next request can start from the same text.
void EmailSendDialog::reset_after_send_or_cancel()
{
    // Embedded in its tab the composer never closes; it starts over with nothing checked.
    lbl_status->clear();
    _populate_contacts_tree();
    // The lists still match the project (another project marks them stale): their checks are
    // cleared, which spares the budget build a new tree costs; a list from "Pick items…" stays
    // for the next request.
    if (_selection_lists_stale) {
        rebuild_selection_lists();
    } else {
        // Marks the ticks as cleared by code and is taken back before the one preview at the end.
        _updating_summary_checks = true;
        for (int i = 0; i < summary_tree->topLevelItemCount(); ++i) {
            // Walks the branch with a stack of its own, so items at any depth are reached. The
            // order plays no part, since each item ends unchecked.
            std::vector<QTreeWidgetItem*> open{summary_tree->topLevelItem(i)};
            while (!open.empty()) {
                QTreeWidgetItem* item = open.back();
                open.pop_back();
                item->setCheckState(0, Qt::Unchecked);
                for (int c = 0; c < item->childCount(); ++c)
                    open.push_back(item->child(c));
            }
        }
        _updating_summary_checks = false;
        // Each cleared row would make the list send itemChanged; the blocker holds these signals
        // back until the branch is left.
        const QSignalBlocker quiet(subcomponent_list);
        for (int row = 0; row < subcomponent_list->count(); ++row)
            subcomponent_list->item(row)->setCheckState(Qt::Unchecked);
    }
    _render_preview();
}

// ---- Placeholders -----------------------------------------------------------------------------

QString EmailSendDialog::_quote_deadline_text() const
{
    return format_date(date_deadline->date());
}

QString EmailSendDialog::_current_email_signature_text()
{
    return services::email_signature_text(project_info());
}

// The signature is read once, written back to project_info as text and passed on, so the project
// and the rendered text agree. Rendering a preview or a generated file name therefore also writes
// to the project's data.
services::Replacements EmailSendDialog::_template_replacements(const QString& first_name)
{
    const QString signature = _current_email_signature_text();
    project_info()["email_signature"] = to_json(signature);
    return services::template_replacements(project_info(), first_name, _quote_deadline_text(), signature);
}

QString EmailSendDialog::_render_template_text(const QString& text,
                                               const services::Replacements& replacements)
{
    return services::render_template_text(text, replacements);
}

// Overwrites the subject and body whatever they hold, which suits only a new composer.
// refresh_from_parent puts in the same defaults but tests for empty fields first.
void EmailSendDialog::_populate_defaults()
{
    edit_subject->setText(services::default_email_subject(project_info()));
    txt_body->setPlainText(services::default_email_body());
}

void EmailSendDialog::_insert_text_at_body(const QString& text)
{
    // Goes in at the cursor and replaces a selection, as typing would. The change signal of the
    // body then renders the preview.
    txt_body->textCursor().insertText(text);
    txt_body->setFocus();
}

// Rebuilds the whole preview from the present state of the widgets. One recipient stands for all:
// the first ticked one in tree order gives {first_name}, and "there" takes its place when nobody
// is ticked or that name is blank.
void EmailSendDialog::_render_preview()
{
    const std::vector<ContactEntry> recipients = _collect_selected_contacts();
    QString first_name = recipients.empty() ? QString() : recipients.front().first_name.trimmed();
    if (first_name.isEmpty())
        first_name = QStringLiteral("there");
    // Not const, because the two tags for the chosen lines are added to it here. The replacements
    // used for generated file names do not have them.
    services::Replacements replacements = _template_replacements(first_name);
    // The budget lines and sub-components chosen on the right.
    replacements.emplace_back(QStringLiteral("{summary}"), _format_summary_text(_selected_summary_entries()));
    replacements.emplace_back(QStringLiteral("{subcomponents}"),
                              _format_subcomponents_text(_selected_subcomponent_entries()));
    const QString subject = _render_template_text(edit_subject->text(), replacements).trimmed();
    const QString body = _render_template_text(txt_body->toPlainText(), replacements);
    const QString package = _render_template_text(edit_bid_package_name->text(), replacements).trimmed();
    const services::SignatureImage image = services::signature_image(project_info());
    // The subject is passed both rendered and as typed. An empty package name falls back to the
    // rendered subject, as the field's placeholder promises.
    txt_preview->setPlainText(services::compose_preview_text(subject, edit_subject->text(), body,
                                                             image.present() ? image.name : QString(),
                                                             package.isEmpty() ? subject : package));
}

// ---- SMTP -------------------------------------------------------------------------------------

void EmailSendDialog::_sync_smtp_from_parent()
{
    // The composer may hold a password that the window's settings do not have. It is set aside
    // before the copy is replaced and put back only when the new copy has none, so a password in
    // the window's settings wins.
    const QString held =
        smtp_settings_local.is_object() ? json_string(smtp_settings_local, "password") : QString();
    smtp_settings_local = window.contacts_section().smtp_settings.is_object()
                              ? window.contacts_section().smtp_settings
                              : Json::object();
    if (!held.isEmpty() && json_string(smtp_settings_local, "password").isEmpty())
        smtp_settings_local["password"] = to_json(held);
}

void EmailSendDialog::_update_smtp_summary()
{
    const QString host = json_string(smtp_settings_local, "host").trimmed();
    const QString user = json_string(smtp_settings_local, "username").trimmed();
    if (host.isEmpty() && user.isEmpty()) {
        lbl_smtp_summary->setText(QStringLiteral("SMTP not configured"));
        return;
    }
    QString account = user + QLatin1Char('@') + host;
    if (host.isEmpty() || user.isEmpty())
        account.remove(QLatin1Char('@'));
    // "Signed in" says only that a host, a user and a password are all present; no connection is
    // tried. With any of the three absent the label reads "password not saved".
    const bool signed_in =
        !host.isEmpty() && !user.isEmpty() && !services::smtp_password(smtp_settings_local).isEmpty();
    lbl_smtp_summary->setText(
        account + (signed_in ? QStringLiteral(" - signed in") : QStringLiteral(" - password not saved")));
}

void EmailSendDialog::_open_smtp_dialog()
{
    SmtpSettingsDialog dialog(this, smtp_settings_local, window.prompts);
    if (window.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    const Json result = dialog.result_settings();
    smtp_settings_local = result;
    try {
        services::SmtpCommit commit;
        commit.host = json_string(result, "host");
        const Json& port = member(result, "port");
        // A port that is not a number, or is zero or less, becomes 465, the usual port for SMTP
        // over TLS: 0 gives 465, 587 stays 587. An absent use_ssl counts as on, which fits that
        // default.
        commit.port = port.is_number() && port.get<int>() > 0 ? port.get<int>() : 465;
        commit.use_ssl = member(result, "use_ssl").is_null() ? true : truthy(member(result, "use_ssl"));
        commit.username = json_string(result, "username");
        commit.remember_pass = truthy(member(result, "remember_pass"));
        commit.password = json_string(result, "password");
        commit.opened_token = json_string(result, "password_enc");
        services::ContactsFileSync::of(window).commit_smtp_settings(window, commit);
    } catch (...) {
        // Storing the settings fails quietly; the composer's copy still holds what was entered.
    }
    _sync_smtp_from_parent();
    _update_smtp_summary();
}

// ---- E-mail log -------------------------------------------------------------------------------

void EmailSendDialog::_update_email_log_button()
{
    // The count is taken at this moment. The constructor and refresh_from_parent call this; a log
    // entry added in between shows at the next call.
    btn_email_log->setText(
        QStringLiteral("Email log (%1)").arg(window.lists_section().project_email_log.size()));
}

void EmailSendDialog::_show_email_log()
{
    email_log_controller::action_show_email_log(window);
}

// ---- Contacts ---------------------------------------------------------------------------------

void EmailSendDialog::_populate_manual_group_combo()
{
    // The choice is remembered by group index and looked up again after the refill. When that
    // index is gone, or nothing was chosen, the first entry is selected.
    const QVariant chosen = cbo_manual_group->currentData();
    const QSignalBlocker block(cbo_manual_group);
    cbo_manual_group->clear();
    const std::vector<ContactGroup>& groups = window.contacts_section().contact_groups;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // A group without a name is numbered from 1, so the third group reads "Group 3" while its
        // stored index is 2.
        const QString name =
            groups[i].name.isEmpty() ? QStringLiteral("Group %1").arg(i + 1) : groups[i].name;
        cbo_manual_group->addItem(name, static_cast<int>(i));
    }
    // Without groups the box still offers one entry with index 0; _add_manual_contact creates the
    // matching group when the first address is added.
    if (groups.empty())
        cbo_manual_group->addItem(QStringLiteral("Contacts"), 0);
    const int again = chosen.isValid() ? cbo_manual_group->findData(chosen) : -1;
    cbo_manual_group->setCurrentIndex(again >= 0 ? again : 0);
}

namespace {

// A group's row with its contacts' rows, all unchecked, made apart from the tree and handed to it at
// once: a tree told of each new row on its own takes many times longer with thousands of contacts.
QTreeWidgetItem* contact_group_row(const std::vector<ContactGroup>& groups, std::size_t g)
{
    auto* group_row = new QTreeWidgetItem(QStringList{groups[g].name, QString()});
    group_row->setFlags(group_row->flags() | Qt::ItemIsUserCheckable);
    group_row->setCheckState(0, Qt::Unchecked);
    group_row->setData(0, kGroupRole, -1);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(groups[g].contacts.size()));
    for (std::size_t c = 0; c < groups[g].contacts.size(); ++c) {
        const ContactEntry& contact = groups[g].contacts[c];
        auto* row = new QTreeWidgetItem(QStringList{services::contact_shown_name(contact), contact.email});
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        row->setData(0, kGroupRole, static_cast<int>(g));
        row->setData(0, kContactRole, static_cast<int>(c));
        rows << row;
    }
    // From here the group row owns its contact rows. The group row itself has no owner yet: the
    // caller has to hand it to the tree.
    group_row->addChildren(rows);
    return group_row;
}

void uncheck(QTreeWidgetItem* row)
{
    // Writes only where there is a tick to remove, so rows that are unchecked already cost no more
    // than a look.
    if (row->checkState(0) != Qt::Unchecked)
        row->setCheckState(0, Qt::Unchecked);
}

} // namespace

void EmailSendDialog::_populate_contacts_tree()
{
    // Picks up a contacts file changed since the last load. When that fails, the tree is built
    // from whatever the window holds.
    try {
        services::ContactsFileSync::of(window).load_if_changed(window);
        _sync_smtp_from_parent();
    } catch (...) {
    }
    _populate_manual_group_combo();
    // Without the flag, every tick removed below would come back through on_contact_item_changed
    // and render the preview once more.
    _updating_checks = true;
    const std::vector<ContactGroup>& groups = window.contacts_section().contact_groups;
    // A group still shown as it stands keeps its rows, unchecked; the others get theirs anew. An
    // edit of one group among thousands of contacts then costs that group's rows only.
    while (static_cast<std::size_t>(contacts_tree->topLevelItemCount()) > groups.size())
        delete contacts_tree->takeTopLevelItem(contacts_tree->topLevelItemCount() - 1);
    // New groups past the last row are gathered here and added in one go after the loop. With 3
    // groups shown and 5 to show, rows 0 to 2 are compared in place and groups 3 and 4 are
    // appended, so a row's number stays the index of its group.
    QList<QTreeWidgetItem*> appended;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const int at = static_cast<int>(g);
        if (at >= contacts_tree->topLevelItemCount()) {
            appended << contact_group_row(groups, g);
            continue;
        }
        QTreeWidgetItem* shown = contacts_tree->topLevelItem(at);
        // Compares with the copy kept from the last fill. Equal content means that the row's texts
        // and the indexes stored in its contact rows still hold.
        if (g < _shown_contact_groups.size() && _shown_contact_groups[g] == groups[g]) {
            uncheck(shown);
            for (int c = 0; c < shown->childCount(); ++c)
                uncheck(shown->child(c));
            continue;
        }
        // Taken out and replaced at the same place, so the rows after it keep their numbers.
        delete contacts_tree->takeTopLevelItem(at);
        contacts_tree->insertTopLevelItem(at, contact_group_row(groups, g));
    }
    contacts_tree->addTopLevelItems(appended);
    contacts_tree->expandAll();
    // A full copy is needed: the window's groups are edited in place, and the next fill can tell a
    // changed group only by the old content.
    _shown_contact_groups = groups;
    _updating_checks = false;
}

namespace {

// Derives the group's box from its contacts: of 4 contacts, none ticked gives unchecked, 4
// checked, and 1 to 3 partly checked. An empty group is unchecked, because zero is tested first.
// Setting the box makes the tree send itemChanged, so callers raise _updating_checks around it.
void set_group_state_from_children(QTreeWidgetItem* group)
{
    int checked = 0;
    for (int i = 0; i < group->childCount(); ++i)
        checked += group->child(i)->checkState(0) == Qt::Checked ? 1 : 0;
    group->setCheckState(0, checked == 0                     ? Qt::Unchecked
                            : checked == group->childCount() ? Qt::Checked
                                                             : Qt::PartiallyChecked);
}

} // namespace

// Carries a tick between a group and its contacts: a group row passes its state down, a contact
// row has its group's box worked out anew. The changes made here send the same signal again, and
// the flag turns those away, so one click renders the preview once.
void EmailSendDialog::on_contact_item_changed(QTreeWidgetItem* item, int column)
{
    if (_updating_checks || column != 0 || item == nullptr)
        return;
    _updating_checks = true;
    if (item->parent() == nullptr) {
        // Contacts get only checked or unchecked; a partly checked group counts as checked.
        const Qt::CheckState state = item->checkState(0) == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setCheckState(0, state);
    } else {
        set_group_state_from_children(item->parent());
    }
    _updating_checks = false;
    _render_preview();
}

// Returns copies of the ticked contacts in tree order. The rows hold only indexes, and the contact
// is read from the window's present groups, so the tree has to be filled again after the groups
// change. Contacts without an address are left out.
std::vector<ContactEntry> EmailSendDialog::_collect_selected_contacts() const
{
    std::vector<ContactEntry> out;
    const std::vector<ContactGroup>& groups = window.contacts_section().contact_groups;
    for (int g = 0; g < contacts_tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group_row = contacts_tree->topLevelItem(g);
        for (int c = 0; c < group_row->childCount(); ++c) {
            QTreeWidgetItem* row = group_row->child(c);
            if (row->checkState(0) != Qt::Checked)
                continue;
            const int gi = row->data(0, kGroupRole).toInt();
            const int ci = row->data(0, kContactRole).toInt();
            // An index outside the present groups, left from an earlier fill, is skipped rather
            // than read past the end.
            if (gi < 0 || gi >= static_cast<int>(groups.size()) || ci < 0 ||
                ci >= static_cast<int>(groups[gi].contacts.size()))
                continue;
            const ContactEntry& contact = groups[gi].contacts[ci];
            if (!contact.email.isEmpty())
                out.push_back(contact);
        }
    }
    return out;
}

void EmailSendDialog::_add_manual_contact()
{
    const QString name = edit_manual_name->text().trimmed();
    const QString email = edit_manual_email->text().trimmed();
    const QString title = QStringLiteral("Manual email");
    // The one address check every sender uses: an address that passes it cannot add headers or
    // SMTP commands of its own.
    if (!services::is_valid_email_address(email)) {
        window.prompts.information(this, title, QStringLiteral("Please enter a valid email address."));
        return;
    }
    std::vector<ContactGroup>& groups = window.contacts_section().contact_groups;
    // All groups are searched, not just the chosen one, so one address is not added a second time
    // under another group.
    for (const ContactGroup& group : groups) {
        for (const ContactEntry& contact : group.contacts) {
            if (same_address(contact.email, email)) {
                window.prompts.information(this, title,
                                           QStringLiteral("This email is already saved in contacts."));
                return;
            }
        }
    }
    const services::TypedName typed = services::split_typed_name(name);
    ContactEntry contact;
    contact.company = typed.company;
    contact.first_name = typed.first_name;
    contact.last_name = typed.last_name;
    contact.email = email;
    bool ok = false;
    int target = cbo_manual_group->currentData().toInt(&ok);
    if (!ok)
        target = 0;
    // Has to come before the clamp: for an empty list the upper bound would be -1, below the lower
    // bound of 0, which std::clamp does not allow.
    if (groups.empty())
        groups.push_back({QStringLiteral("Contacts"), {}});
    // Keeps the index inside the list when the box was filled from a longer one: with 3 groups, an
    // index of 5 becomes 2.
    target = std::clamp(target, 0, static_cast<int>(groups.size()) - 1);
    groups[target].contacts.push_back(contact);
    // A failed save does not take the contact back out of the list here; the user is told and the
    // rest of the method goes on as usual.
    try {
        services::ContactsFileSync::of(window).save_or_throw(window);
    } catch (const std::exception& e) {
        window.prompts.warning(this, title,
                               QStringLiteral("Contact was added, but saving contacts failed:\n") +
                                   QString::fromUtf8(e.what()));
    }
    edit_manual_name->clear();
    edit_manual_email->clear();
    // The refill unticks the kept rows and may delete others, so the new contact is found again by
    // its address and not through a row pointer.
    _populate_contacts_tree();
    // The tick and the group's box are set by code here; the flag keeps them from rendering the
    // preview before the call at the end.
    _updating_checks = true;
    bool found = false;
    for (int g = 0; g < contacts_tree->topLevelItemCount() && !found; ++g) {
        QTreeWidgetItem* group_row = contacts_tree->topLevelItem(g);
        for (int c = 0; c < group_row->childCount(); ++c) {
            if (same_address(group_row->child(c)->text(1), email)) {
                group_row->child(c)->setCheckState(0, Qt::Checked);
                set_group_state_from_children(group_row);
                group_row->setExpanded(true);
                // Ends the outer loop as well, so only the first row with this address is ticked.
                found = true;
                break;
            }
        }
    }
    _updating_checks = false;
    _render_preview();
}

// ---- Templates --------------------------------------------------------------------------------

void EmailSendDialog::_save_template()
{
    const QString title = QStringLiteral("Template");
    const QString subject = edit_subject->text().trimmed();
    const QString package = edit_bid_package_name->text().trimmed();
    // The body is kept exactly as typed, blanks and tags included; it is trimmed only for the test
    // whether there is anything to save. The tags are stored unrendered, so the template suits
    // other projects too.
    const QString body = txt_body->toPlainText();
    if (subject.isEmpty() && package.isEmpty() && body.trimmed().isEmpty()) {
        window.prompts.information(this, title, QStringLiteral("Nothing to save."));
        return;
    }
    // Without a value the prompt was cancelled, which ends quietly. A name that is empty after
    // trimming gets a message instead.
    const std::optional<QString> typed =
        window.prompts.text(this, QStringLiteral("Save template"), QStringLiteral("Template name:"),
                            subject.isEmpty() ? QStringLiteral("Email template") : subject);
    if (!typed)
        return;
    const QString name = typed->trimmed();
    if (name.isEmpty()) {
        window.prompts.information(this, title, QStringLiteral("Template name is required."));
        return;
    }
    std::vector<Json> rows = services::_load_email_templates();
    // A negative index means that no template has this name. The old row is erased only after a
    // Yes, and the new one goes to the end, so a replaced template moves to the last place.
    if (const int at = services::find_template_row(rows, name); at >= 0) {
        if (window.prompts.question(this, QStringLiteral("Save template"),
                                    QStringLiteral("Template '%1' already exists. Replace it?").arg(name),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        rows.erase(rows.begin() + at);
    }
    rows.push_back(Json::object({{"name", to_json(name)},
                                 {"subject", to_json(subject)},
                                 {"bid_package_name", to_json(package)},
                                 {"body", to_json(body)}}));
    // The changed list exists only in memory until this succeeds, and the status line reports the
    // template as saved only then.
    try {
        services::_save_email_templates(rows);
        lbl_status->setText(QStringLiteral("Template saved: %1").arg(name));
    } catch (const std::exception& e) {
        window.prompts.warning(this, title,
                               QStringLiteral("Failed to save template:\n") + QString::fromUtf8(e.what()));
    }
}

void EmailSendDialog::_load_template()
{
    std::vector<Json> rows = services::_load_email_templates();
    if (rows.empty()) {
        window.prompts.information(this, QStringLiteral("Template"),
                                   QStringLiteral("No saved templates found."));
        return;
    }
    EmailTemplatePickerDialog picker(this, std::move(rows), window.prompts);
    // Accepting is not enough: the picker must also have left an object as the chosen template,
    // otherwise the fields keep their text.
    if (window.prompts.run_dialog(picker) != QDialog::Accepted || !picker.selected_template.is_object())
        return;
    // Refers into the picker, which lives until the end of this method.
    const Json& chosen = picker.selected_template;
    // Replaces the subject, package name and body without asking. All three are connected to the
    // preview, which therefore needs no call of its own.
    edit_subject->setText(json_string(chosen, "subject"));
    edit_bid_package_name->setText(json_string(chosen, "bid_package_name"));
    txt_body->setPlainText(json_string(chosen, "body"));
    const QString name = json_string(chosen, "name");
    lbl_status->setText(
        QStringLiteral("Template loaded: %1").arg(name.isEmpty() ? QStringLiteral("Template") : name));
}

// ---- The user's own attachments ---------------------------------------------------------------

void EmailSendDialog::refresh_attachment_list()
{
    list_manual_attachments->clear();
    for (const QString& path : manual_attachments) {
        auto* item = new QListWidgetItem(QFileInfo(path).fileName(), list_manual_attachments);
        // The row shows only the file name, which two files in different folders can share. The
        // full path is kept as data, because removal goes by it, and as the tooltip.
        item->setData(Qt::UserRole, path);
        item->setToolTip(path);
    }
    // A stand-by row without a path. The list is disabled while it is shown.
    if (manual_attachments.isEmpty())
        list_manual_attachments->addItem(QStringLiteral("(none)"));
    list_manual_attachments->setEnabled(!manual_attachments.isEmpty());
    if (!manual_attachments.isEmpty())
        list_manual_attachments->setCurrentRow(0);
}

void EmailSendDialog::_add_attachments()
{
    const QStringList paths = window.prompts.open_file_names(this, QStringLiteral("Add attachments"),
                                                             QString(), QStringLiteral("All files (*)"));
    for (const QString& path : paths) {
        // Folders, paths that do not exist and paths already listed are passed over.
        if (QFileInfo(path).isFile() && !manual_attachments.contains(path))
            manual_attachments << path;
    }
    refresh_attachment_list();
}

void EmailSendDialog::_remove_selected_attachment()
{
    QListWidgetItem* item = list_manual_attachments->currentItem();
    // The second test is for the "(none)" row, which can be the current item but carries no path.
    if (item == nullptr || manual_attachments.isEmpty())
        return;
    manual_attachments.removeAll(item->data(Qt::UserRole).toString());
    refresh_attachment_list();
}

// ---- Signature --------------------------------------------------------------------------------

void EmailSendDialog::_update_signature_summary()
{
    const Json& info = project_info();
    lbl_signature_summary->setText(services::signature_summary_text(
        _current_email_signature_text(), services::signature_image(info),
        services::signature_image_width(json_to_qstring(member(info, "email_signature_image_width")))));
}

void EmailSendDialog::_edit_signature()
{
    SignatureEditorDialog editor(this, project_info(), window.prompts);
    if (window.prompts.run_dialog(editor) != QDialog::Accepted)
        return;
    const Json values = editor.data();
    // Taken after the editor has closed with OK; a cancelled editor returns above and nothing is
    // written to the project here.
    Json& info = project_info();
    info["email_signature"] = member(values, "email_signature");
    for (const char* key : {"email_signature_image_name", "email_signature_image_mime",
                            "email_signature_image_data", "email_signature_image_width"}) {
        // An image field that comes back empty is erased, so a removed image leaves no blank keys
        // in the project. The signature text above is written even when it is empty.
        const QString value = json_string(values, key);
        if (value.isEmpty())
            info.erase(key);
        else
            info[key] = to_json(value);
    }
    _update_signature_summary();
    _render_preview();
}

// ---- The tab ----------------------------------------------------------------------------------

QWidget* setup_email_tab(KelvoranQt& win, QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    try {
        // The page is the parent and owns the composer, so nobody has to delete it through
        // win.email_widget.
        auto* composer = new EmailSendDialog(win, page);
        // A plain widget in its tab, not a window of its own.
        composer->setWindowFlags(Qt::Widget);
        layout->addWidget(composer, 1);
        win.email_widget = composer;
    } catch (const std::exception& e) {
        win._log_exception(QStringLiteral("setup_email_tab"), e);
        layout->addWidget(new QLabel(
            QStringLiteral("Email tab failed to load: %1").arg(QString::fromUtf8(e.what())), page));
        win.email_widget = nullptr;
    }
    return page;
}

} // namespace kelvoran::ui
