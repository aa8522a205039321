#pragma once
// AI help: a dialog that sends the user's question, with a compact description of the project, to
// the AI service and shows the answer as text. Nothing in the project changes. The request runs on
// a thread of its own through AiHelpWorker; the context is built on the GUI thread before the
// thread starts, so the worker never touches the window.
//
// The thread belongs to no widget: closing the dialog (or the window) during a request tells the
// request to stop and drops its answer without waiting, and the thread disposes of itself and its
// worker once libcurl has returned, so no running thread is ever destroyed.

#include "kelvoran/base/json_io.h"
#include "kelvoran/services/ai_help.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTextEdit;
class QThread;

namespace kelvoran::ui {

class KelvoranQt;

class AiHelpWorker : public QObject
{
    Q_OBJECT

public:
    AiHelpWorker(QString api_key, QString model, QString question, Json context, bool include_project_data,
                 services::AiRequestOptions options = {});

    // Set from any thread; the request ends within about a second.
    std::shared_ptr<std::atomic<bool>> stop_flag() const { return stop_; }

public Q_SLOTS:
    // Performs the one request and emits finished or failed.
    void run();

Q_SIGNALS:
    void finished(const QString& text);
    void failed(const QString& text);

private:
    QString api_key_;
    QString model_;
    QString question_;
    Json context_;
    bool include_project_data_ = true;
    services::AiRequestOptions options_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

// The project description for the AI service, from the window's current state.
Json build_ai_context(KelvoranQt& win);
// The text of the current main tab, "" when it cannot be read.
QString _active_tab_name(KelvoranQt& win);
// The summary of the item the item tree's current node names, null when there is none.
Json _selected_item_summary(KelvoranQt& win);

class AiHelperDialog : public QDialog
{
public:
    explicit AiHelperDialog(KelvoranQt& win);
    ~AiHelperDialog() override;

    void _refresh_context();
    void _ask();
    void _on_answer(const QString& answer);
    void _on_error(const QString& message);

    // Whether a request is under way for this dialog.
    bool request_running() const { return running_; }
    // The thread of the last request started; null once it has ended and disposed of itself, also
    // after the dialog dropped it.
    QThread* last_request_thread() const { return last_thread_; }

    // Options every request starts from: the base address setting, 45 s; tests shorten the limit.
    services::AiRequestOptions request_options;

    QLineEdit* edit_api_key = nullptr;
    QComboBox* cbo_model = nullptr;
    QCheckBox* chk_include_context = nullptr;
    QSplitter* splitter = nullptr;
    QPlainTextEdit* edit_question = nullptr;
    QList<QPushButton*> quick_buttons;
    QPlainTextEdit* txt_context = nullptr;
    QPlainTextEdit* txt_answer = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_ask = nullptr;
    QPushButton* btn_close = nullptr;

protected:
    void done(int result) override;

private:
    // Tells the request under way to stop and forgets it: its answer, when it comes, goes nowhere.
    void drop_request();

    KelvoranQt& win_;
    // The request under way, by number: a report of any other (dropped) request goes nowhere. The
    // worker itself may be gone by the time its queued report arrives.
    quint64 request_number_ = 0;
    bool running_ = false;
    std::shared_ptr<std::atomic<bool>> stop_;
    QPointer<QThread> last_thread_;
};

namespace ai_help_controller {

// With the flag ai_help on, "AI help..." in the File menu opens the dialog; nothing else does.
void connect_controls(KelvoranQt& win);
// Opens (or raises) the window's one AI help dialog.
AiHelperDialog* open_ai_help(KelvoranQt& win);

} // namespace ai_help_controller
} // namespace kelvoran::ui
