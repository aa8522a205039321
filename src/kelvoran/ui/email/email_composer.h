#pragma once
// The Email tab's composer: recipients from the address book or typed in, the SMTP summary and
// settings, subject and body with placeholders, message templates, the user's own attachments and
// the signature. It is a dialog class living embedded in the tab as a plain widget, built once
// with the window.

#include "kelvoran/base/json_io.h"
#include "kelvoran/services/email_compose.h"
#include "kelvoran/services/email_send_worker.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QKeyEvent;
class QShowEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvoran {
struct EmailTreeNode;
struct BidAttachmentJob;
struct BidAttachmentResult;
} // namespace kelvoran

namespace kelvoran::ui {

class KelvoranQt;
struct PendingEmailSend;
struct SummaryTreeBuild;

class EmailSendDialog : public QDialog
{
    Q_OBJECT

public:
    explicit EmailSendDialog(KelvoranQt& win, QWidget* parent = nullptr);
    // A send still running is stopped and waited for: its thread must not die with the composer.
    ~EmailSendDialog() override;

    KelvoranQt& window;
    // The composer's copy of the window's SMTP settings; it may hold the password in memory.
    Json smtp_settings_local;
    // Trusted certificate authorities for the send (a PEM file) instead of the system's; empty for
    // the system's. Only tests that run their own server set it.
    QString smtp_ca_file;
    // The user's own attachment paths, in the order added, without duplicates.
    QStringList manual_attachments;
    // Set while the trees change their check states themselves.
    bool _updating_checks = false;
    bool _updating_summary_checks = false;
    // The summary tree and sub-component list no longer match the project.
    bool _selection_lists_stale = true;
    // The running send; empty while idle.
    QPointer<QThread> _email_send_thread;
    QPointer<services::EmailSendWorker> _email_send_worker;
    Json _email_send_context;
    // The messages the server has taken in the send under way, and how many there are.
    int _email_send_sent = 0;
    int _email_send_total = 0;
    bool _email_send_stop_requested = false;
    // While the generated files are written on their worker (before the messages go): its stop
    // flag and its result; the thread is _email_send_thread meanwhile.
    std::shared_ptr<std::atomic<bool>> _email_prepare_stop;
    std::shared_ptr<BidAttachmentResult> _email_prepare_result;
    // The messages' texts and the server, taken when Send was pressed, until the worker has them.
    std::shared_ptr<PendingEmailSend> _pending_send;
    // The summary tree is built on a worker from a copy of what it needs. Each request counts one;
    // only the latest request's result is shown, and another project counts one too, so a result
    // that was overtaken is dropped. While one is built the tree is empty and disabled.
    std::uint64_t _summary_tree_generation = 0;
    bool _summary_tree_building = false;
    bool summary_tree_building() const { return _summary_tree_building; }
    // The sub-component list is made the same way, from its own copy; while one is made the list is
    // empty and disabled.
    std::uint64_t _subcomponent_list_generation = 0;
    bool _subcomponent_list_building = false;
    bool subcomponent_list_building() const { return _subcomponent_list_building; }
    // The headings' names of the tree the summary shows, and the scope and phase it was built for.
    QHash<QString, QString> _summary_code_names;
    std::optional<std::pair<int, std::optional<int>>> _summary_code_names_scope;

    // Re-reads the window's state: SMTP copy and summary, log button, group list, contacts tree,
    // signature, the defaults for an empty subject, the preview.
    void refresh_from_parent();
    // While a send runs they do nothing; otherwise they clear the status line and rebuild the
    // contacts tree, all unchecked.
    void accept() override;
    void reject() override;

    std::vector<ContactEntry> _collect_selected_contacts() const;
    services::Replacements _template_replacements(const QString& first_name = QStringLiteral("there"));
    static QString _render_template_text(const QString& text, const services::Replacements& replacements);
    QString _quote_deadline_text() const;
    QString _current_email_signature_text();
    void _sync_smtp_from_parent();
    void _update_smtp_summary();
    void _update_email_log_button();
    void _update_signature_summary();
    void _insert_text_at_body(const QString& text);
    // The contacts tree filled from the window's address book (read again when its file changed on
    // disk), every row unchecked.
    void _populate_contacts_tree();
    void _populate_manual_group_combo();
    void _add_manual_contact();
    void _open_smtp_dialog();
    void _save_template();
    void _load_template();
    void _add_attachments();
    void _remove_selected_attachment();
    void _edit_signature();
    void _show_email_log();
    void _populate_defaults();
    void _render_preview();

    // ---- What the request is about: the summary tree and the sub-component list ----------------
    void _populate_phase_combo();
    std::optional<int> _selected_email_phase_id() const;
    void _on_summary_scope_changed();
    void _on_phase_selection_changed();
    void _toggle_content_mode();
    void _populate_summary_tree();
    void _open_budget_picker();
    void _populate_subcomponent_list();
    // The tree from the budget as it stands (rebuilt on the GUI thread when it is out of date).
    void _populate_summary_tree_from_budget();
    void _on_summary_item_changed(QTreeWidgetItem* item, int column);
    // The checked entries in display order.
    std::vector<Json> _selected_summary_entries() const;
    std::vector<Json> _selected_subcomponent_entries() const;
    static QString _format_summary_text(const std::vector<Json>& entries);
    static QString _format_subcomponents_text(const std::vector<Json>& entries);
    void _insert_summary_into_body();
    void _insert_subcomponents_into_body();
    // Another project: phases, lists (all unchecked), log button and signature from it; subject,
    // body and recipients stay as typed. The lists are built when the composer is next shown.
    void on_project_replaced();
    // Builds the phase list, the summary tree and the sub-component list afresh, all unchecked.
    void rebuild_selection_lists();

    // ---- Generated attachments ------------------------------------------------------------------
    QString _generated_attachment_base_name();
    QString _generated_budget_attachment_name();
    QString _generated_viewer_attachment_name();
    QString _generated_viewer_zip_attachment_name();
    void _refresh_generated_attachment_names();
    // Each writes into a new private temporary folder and returns the file's path; throws
    // std::runtime_error with the message the send shows.
    QStringList _export_budget_excel_for_selection(const std::vector<int>& measurement_ids,
                                                   const std::vector<Json>& selected_entries);
    QStringList _export_viewer_file_for_selection(const std::vector<int>& measurement_ids,
                                                  const std::vector<Json>& selected_entries);
    QString _zip_viewer_file_for_email(const QString& path);
    // What the generated files are made from, copied from the window so that a worker may write
    // them: the chosen lines and headings for the workbook, the viewer's scope, the project's
    // snapshot, the PDF bytes and the budget. A scope that finds nothing is noted in the job (the
    // viewer step reports it). The budget's scoped rows are built on this thread when asked for;
    // a wait for them ends when stop is set.
    std::shared_ptr<BidAttachmentJob> _bid_attachment_job(const std::vector<int>& measurement_ids,
                                                          const std::vector<Json>& selected_entries,
                                                          bool workbook, bool viewer,
                                                          std::shared_ptr<std::atomic<bool>> stop = nullptr);
    // Asks before sending more than 20 MiB of attachments; true to go on.
    bool _confirm_attachment_size(const QStringList& paths);

    // ---- Sending ----------------------------------------------------------------------------------
    // The Send button: checks, attachments, one message per recipient, then the worker; returns at
    // once while the messages go.
    void _send_emails();
    // The generated files are written: the size question, then the messages built and sent on
    // the send worker.
    void _handle_attachments_prepared();
    void _start_send_worker(const QStringList& generated);
    // Stop: the file worker or the send worker, whichever runs.
    void _request_send_stop();
    void _handle_email_send_finished(int sent);
    void _handle_email_send_failed(const QString& error);
    // The completion for the first `sent` recipients of the context: bid package, SMTP settings,
    // log entry (with a note when the send stopped part-way).
    void _finish_sent_emails(int sent, const Json& context, const QString& note = {});
    void _cleanup_email_send_worker();
    void _set_send_controls_enabled(bool enabled);
    // The window asks before closing: while messages go, "Stop sending and close?"; Yes stops the
    // send, waits for it and completes for what went. False keeps the window open.
    bool confirm_close_while_sending();

    // ---- Widgets --------------------------------------------------------------------------------
    QPushButton* btn_smtp_settings = nullptr;
    QPushButton* btn_email_log = nullptr;
    QLabel* lbl_smtp_summary = nullptr;

    QTreeWidget* contacts_tree = nullptr;
    QLineEdit* edit_manual_name = nullptr;
    QComboBox* cbo_manual_group = nullptr;
    QLineEdit* edit_manual_email = nullptr;
    QPushButton* btn_add_manual_email = nullptr;

    QComboBox* cbo_summary_scope = nullptr;
    QLabel* lbl_phase_select = nullptr;
    QComboBox* cbo_phase_select = nullptr;
    QComboBox* cbo_content_mode = nullptr;
    QPushButton* btn_pick_budget = nullptr;
    QTreeWidget* summary_tree = nullptr;
    QLabel* lbl_summary_building = nullptr;
    QListWidget* subcomponent_list = nullptr;
    QCheckBox* chk_attach_excel = nullptr;
    QLineEdit* edit_excel_name = nullptr;
    QCheckBox* chk_attach_viewer = nullptr;
    QLineEdit* edit_viewer_name = nullptr;

    QToolButton* btn_template = nullptr;
    QAction* act_save_template = nullptr;
    QAction* act_load_template = nullptr;
    QToolButton* btn_insert = nullptr;
    QAction* act_insert_selected = nullptr;
    QAction* act_insert_subcomponents = nullptr;
    QToolButton* btn_attachments = nullptr;
    QAction* act_add_attachments = nullptr;
    QAction* act_remove_attachment = nullptr;
    QDateEdit* date_deadline = nullptr;
    QListWidget* list_manual_attachments = nullptr;
    QLineEdit* edit_subject = nullptr;
    QLineEdit* edit_bid_package_name = nullptr;
    QPlainTextEdit* txt_body = nullptr;
    QPlainTextEdit* txt_preview = nullptr;
    QLabel* lbl_signature_summary = nullptr;
    QPushButton* btn_edit_signature = nullptr;

    QPushButton* btn_send = nullptr;
    QLabel* lbl_status = nullptr;
    QPushButton* btn_cancel = nullptr;

protected:
    // The lists read the whole take-off and the budget: they are built when first seen.
    void showEvent(QShowEvent* event) override;
    // Escape, which a dialog takes for Cancel, would drop every check mark of the tab; embedded,
    // only the Cancel button starts over.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build_widgets();
    void connect_summary_controls();
    void fill_summary_tree(const EmailTreeNode& tree, bool label_missing_leaves);
    void fill_summary_tree(const SummaryTreeBuild& build);
    // A request in flight is dropped: its result will not be shown.
    void drop_summary_tree_build();
    // Drops a build under way and shows the tree empty and waiting; the new build's generation.
    std::uint64_t begin_summary_tree_build();
    void on_contact_item_changed(QTreeWidgetItem* item, int column);
    void refresh_attachment_list();
    void reset_after_send_or_cancel();
    Json& project_info();
    // The groups the contacts tree shows, as they stood when their rows were made.
    std::vector<ContactGroup> _shown_contact_groups;
    bool sending() const { return _email_send_thread != nullptr; }
};

// The names of a summary tree's codes, as the supplier workbook's headings carry them.
QHash<QString, QString> email_tree_code_names(const EmailTreeNode& tree);

// Builds the Email tab's page with the composer in it (win.email_widget). When the composer cannot
// be built, the failure is logged and the page says so.
QWidget* setup_email_tab(KelvoranQt& win, QWidget* page);

} // namespace kelvoran::ui
