/*
 * Lets the user put a question to an AI service, with a summary of the open project, without
 * blocking the window. AiHelperDialog builds the context on the GUI thread, then gives key,
 * question and context to an AiHelpWorker on a thread of its own, whose signals bring the answer
 * or error back. running_, stop_ and request_number_ describe the current request; dropping it
 * sets the shared stop flag and moves the number on, so a late reply is ignored. The controller
 * adds the menu action and reuses an existing dialog.
 */
#include "kelvoran/ui/ai/ai_help_dialog.h"

#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelvoran::ui {

namespace {

const QString kTitle = QStringLiteral("AI Help");

const char* const kQuickQuestions[] = {
    "Explain the current tab and what I should do next.",
    "How do I create sublayers for the selected item?",
    "Why might a sublayer not reach the budget?",
    "How do gross, net and openings work for walls/facades?",
    "Suggest sublayers for a gypsum partition wall.",
};

int selected_item_index(KelvoranQt& win)
{
    if (win.items_list == nullptr)
        return -1;
    const int index = item_tree_controller::item_index_from_list_item(win, win.items_list->currentItem());
    // An index outside the project's items also gives -1, so callers may index the vector with any
    // result that is not negative.
    return index >= 0 && static_cast<std::size_t>(index) < win.takeoff_section().items.size() ? index : -1;
}

} // namespace

// ---- Worker -------------------------------------------------------------------------------------

AiHelpWorker::AiHelpWorker(QString api_key, QString model, QString question, Json context,
                           bool include_project_data, services::AiRequestOptions options)
    : api_key_(std::move(api_key))
    , model_(std::move(model))
    , question_(std::move(question))
    , context_(std::move(context))
    , include_project_data_(include_project_data)
    , options_(std::move(options))
{
}

// Runs on the worker's thread and ends by emitting finished or failed. The thread quits on either
// signal, so a new early return without one would leave it running.
void AiHelpWorker::run()
{
    // Works on a copy so that the stop pointer is set for this call alone. The worker holds stop_
    // for the whole call, which keeps the bare pointer good after the dialog has let go of its own
    // share.
    services::AiRequestOptions options = options_;
    options.stop = stop_.get();
    QString answer;
    QString error;
    try {
        answer =
            services::_ask_openai_help(api_key_, model_, question_, context_, include_project_data_, options);
    } catch (const services::AiHelpError& failure) {
        error = failure.message();
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    // The key is needed for this one request only.
    api_key_.fill(QLatin1Char('\0'));
    api_key_.clear();
    if (error.isEmpty())
        Q_EMIT finished(answer);
    else
        Q_EMIT failed(error);
}

// ---- Context ------------------------------------------------------------------------------------

QString _active_tab_name(KelvoranQt& win)
{
    // currentIndex is -1 when the tab widget has no pages.
    if (win.tabs == nullptr || win.tabs->currentIndex() < 0)
        return {};
    return win.tabs->tabText(win.tabs->currentIndex());
}

Json _selected_item_summary(KelvoranQt& win)
{
    const int index = selected_item_index(win);
    // With no item selected the result is JSON null.
    if (index < 0)
        return nullptr;
    return services::_selected_item_summary(win.takeoff_section().items[static_cast<std::size_t>(index)],
                                            index);
}

// Reads the window's live project, so it has to run on the GUI thread. _ask therefore calls it
// before the worker starts and hands over only the finished JSON.
Json build_ai_context(KelvoranQt& win)
{
    services::AiContextInputs inputs;
    inputs.active_tab = _active_tab_name(win);
    inputs.mode = win.mode ? to_text(win.mode) : QString();
    inputs.classification = win.standard_section().classification;
    inputs.unit_system = win.standard_section().unit_system;
    inputs.currency = win.standard_section().currency;
    // project_info and, further down, selected_item point into the project instead of copying it,
    // so inputs must not outlive this call.
    inputs.project_info = &win.lists_section().project_info;
    inputs.pdf_count = static_cast<std::size_t>(win.pdf_section()._pdf_state.order.size());
    inputs.item_count = win.takeoff_section().items.size();
    inputs.measurement_count = win.takeoff_section().measurements.size();
    inputs.phase_count = win.phase_section().phases.size();
    const int index = selected_item_index(win);
    // Without a selection both fields keep the defaults of AiContextInputs.
    if (index >= 0) {
        inputs.selected_item = &win.takeoff_section().items[static_cast<std::size_t>(index)];
        inputs.selected_index = index;
    }
    return services::ai_context(inputs);
}

// ---- Dialog -------------------------------------------------------------------------------------

AiHelperDialog::AiHelperDialog(KelvoranQt& win)
    : QDialog(&win)
    , win_(win)
{
    // Set before the first _ask, which passes these options on to each worker.
    request_options.base_url = services::ai_base_url();
    setWindowTitle(kTitle);
    resize(980, 720);
    cap_window_to_available(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* intro =
        new QLabel(QStringLiteral("Ask how MORVALEN works, or ask for help with the current tab/item. AI "
                                  "suggestions are guidance only; project data is not changed "
                                  "automatically."),
                   this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* settings = new QGroupBox(QStringLiteral("AI settings"), this);
    auto* form = new QFormLayout(settings);
    // The field starts with the value of the environment variable, and the user can type another
    // key over it; _ask reads only the field.
    edit_api_key = new QLineEdit(qEnvironmentVariable(services::AI_KEY_ENVIRONMENT_VARIABLE), settings);
    edit_api_key->setEchoMode(QLineEdit::Password);
    edit_api_key->setPlaceholderText(QStringLiteral("OpenAI API key, or set OPENAI_API_KEY"));
    form->addRow(QStringLiteral("API key:"), edit_api_key);
    cbo_model = new QComboBox(settings);
    for (const char* model : services::AI_MODELS)
        cbo_model->addItem(QString::fromLatin1(model));
    // On a list that cannot be edited this selects the matching entry; if the model is not in
    // AI_MODELS, the first entry stays selected.
    cbo_model->setCurrentText(QString::fromLatin1(services::DEFAULT_AI_MODEL));
    form->addRow(QStringLiteral("Model:"), cbo_model);
    chk_include_context = new QCheckBox(QStringLiteral("Include compact project context"), settings);
    // The box does not change the preview, which is filled either way. Its state goes to the
    // worker as include_project_data.
    chk_include_context->setChecked(true);
    chk_include_context->setToolTip(QStringLiteral("Sends counts, active tab, selected item and selected "
                                                   "item's sublayers. It does not send embedded PDFs."));
    form->addRow(chk_include_context);
    layout->addWidget(settings);

    splitter = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(splitter);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->addWidget(new QLabel(QStringLiteral("Question:"), left));
    edit_question = new QPlainTextEdit(left);
    edit_question->setMinimumHeight(150);
    edit_question->setPlaceholderText(
        QStringLiteral("Example: How do I create a wall type with gypsum board, metal "
                       "studs, mineral wool and painting sublayers?"));
    left_layout->addWidget(edit_question);
    auto* quick = new QGroupBox(QStringLiteral("Quick questions"), left);
    auto* quick_layout = new QVBoxLayout(quick);
    for (const char* text : kQuickQuestions) {
        auto* button = new QPushButton(QString::fromUtf8(text), quick);
        // text points to a string literal, so the captured pointer is still good when the button
        // is clicked long after the loop. The click only fills in the question; asking remains a
        // separate step.
        connect(button, &QPushButton::clicked, this,
                [this, text] { edit_question->setPlainText(QString::fromUtf8(text)); });
        quick_layout->addWidget(button);
        quick_buttons << button;
    }
    left_layout->addWidget(quick);
    left_layout->addWidget(new QLabel(QStringLiteral("Context preview:"), left));
    txt_context = new QPlainTextEdit(left);
    txt_context->setReadOnly(true);
    left_layout->addWidget(txt_context, 1);
    splitter->addWidget(left);

    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->addWidget(new QLabel(QStringLiteral("AI answer:"), right));
    txt_answer = new QPlainTextEdit(right);
    txt_answer->setReadOnly(true);
    right_layout->addWidget(txt_answer, 1);
    splitter->addWidget(right);
    splitter->setSizes({430, 550});
    layout->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout();
    btn_refresh = new QPushButton(QStringLiteral("Refresh context"), this);
    btn_ask = new QPushButton(QStringLiteral("Ask AI"), this);
    btn_close = new QPushButton(QStringLiteral("Close"), this);
    bottom->addWidget(btn_refresh);
    bottom->addStretch(1);
    bottom->addWidget(btn_ask);
    bottom->addWidget(btn_close);
    layout->addLayout(bottom);

    connect(btn_refresh, &QPushButton::clicked, this, [this] { _refresh_context(); });
    connect(btn_ask, &QPushButton::clicked, this, [this] { _ask(); });
    connect(btn_close, &QPushButton::clicked, this, [this] { close(); });
    // Comes last because it writes into txt_context, which has to exist by then.
    _refresh_context();
}

AiHelperDialog::~AiHelperDialog()
{
    // The child widgets are deleted by the base class after this body, so the button that
    // drop_request enables still exists here.
    drop_request();
}

void AiHelperDialog::_refresh_context()
{
    txt_context->setPlainText(services::context_json_text(build_ai_context(win_)));
}

void AiHelperDialog::_ask()
{
    const QString key = edit_api_key->text().trimmed();
    // Key and question are checked before any state changes, so a refused attempt leaves the
    // answer and the preview as they were.
    if (key.isEmpty()) {
        win_.prompts.information(
            this, kTitle, QStringLiteral("Enter an OpenAI API key or set OPENAI_API_KEY before asking."));
        return;
    }
    const QString question = edit_question->toPlainText().trimmed();
    if (question.isEmpty()) {
        win_.prompts.information(this, kTitle, QStringLiteral("Enter a question first."));
        return;
    }
    // One request at a time: a second one would replace stop_, and the first could then no longer
    // be told to stop.
    if (request_running())
        return;
    // Built anew so that the preview shows exactly what goes with this question, even if the
    // project has changed since the last refresh.
    const Json context = build_ai_context(win_);
    txt_context->setPlainText(services::context_json_text(context));
    btn_ask->setEnabled(false);
    txt_answer->setPlainText(QStringLiteral("Asking AI..."));

    // The thread has no parent: it must outlive a dialog closed while libcurl is still returning.
    auto* thread = new QThread();
    last_thread_ = thread;
    auto* worker = new AiHelpWorker(key, cbo_model->currentText(), question, context,
                                    chk_include_context->isChecked(), request_options);
    // The worker is created without a parent because Qt does not move an object that has one to
    // another thread.
    worker->moveToThread(thread);
    // Each request gets its own number, which the two lambdas below capture and compare when a
    // reply arrives.
    const quint64 number = ++request_number_;
    running_ = true;
    // Fetched before the thread starts, since from then on the worker may finish and be deleted at
    // any moment.
    stop_ = worker->stop_flag();
    // The worker now belongs to the new thread, so this connection makes run execute there and not
    // on the GUI thread.
    connect(thread, &QThread::started, worker, &AiHelpWorker::run);
    // Direct: the thread ends as soon as the worker reports, whether or not the GUI loop still runs.
    connect(worker, &AiHelpWorker::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(worker, &AiHelpWorker::failed, thread, &QThread::quit, Qt::DirectConnection);
    // Worker and thread delete themselves once the thread has finished, so nobody has to wait for
    // them or free them.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Queued to this dialog: a dialog gone, or a request dropped, receives nothing.
    connect(worker, &AiHelpWorker::finished, this, [this, number](const QString& text) {
        // If request 1 is dropped, the number becomes 2 and the next request gets 3; a late answer
        // to request 1 matches neither and is ignored.
        if (running_ && request_number_ == number)
            _on_answer(text);
    });
    connect(worker, &AiHelpWorker::failed, this, [this, number](const QString& text) {
        if (running_ && request_number_ == number)
            _on_error(text);
    });
    // Started only after the connections are made, so that no signal is lost.
    thread->start();
}

void AiHelperDialog::_on_answer(const QString& answer)
{
    // Ends the request: with running_ false a further reply is ignored, and a new question can be
    // asked.
    running_ = false;
    stop_.reset();
    btn_ask->setEnabled(true);
    txt_answer->setPlainText(answer);
}

void AiHelperDialog::_on_error(const QString& message)
{
    running_ = false;
    stop_.reset();
    btn_ask->setEnabled(true);
    // Takes away the "Asking AI..." text, which would otherwise stay as if the request were still
    // going.
    txt_answer->clear();
    // Shown after the state has been reset, so the dialog is ready for another question whatever
    // the prompt does.
    win_.prompts.warning(this, kTitle, QStringLiteral("AI request failed:\n") + message);
}

void AiHelperDialog::drop_request()
{
    // The flag has to be set before the pointer is given up. The worker holds the same flag, so
    // its request sees the change although the dialog no longer refers to it.
    if (stop_)
        stop_->store(true);
    stop_.reset();
    running_ = false;
    // Makes the number captured by the dropped request stale, even if another request sets
    // running_ again before the old reply arrives.
    ++request_number_;
    if (btn_ask != nullptr)
        btn_ask->setEnabled(true);
}

// The Close button, Escape and the window's own close button all come through here, as QDialog
// turns them into reject, which calls done.
void AiHelperDialog::done(int result)
{
    // Closed during a request: the answer is dropped, nothing waits for it.
    if (request_running()) {
        drop_request();
        // Removes "Asking AI...", because the same dialog may be opened again later and no answer
        // will replace the text.
        txt_answer->clear();
    }
    QDialog::done(result);
}

// ---- Controller ---------------------------------------------------------------------------------

namespace ai_help_controller {

AiHelperDialog* open_ai_help(KelvoranQt& win)
{
    // The dialog class has no meta-object of its own (Qt's typed search would take any dialog of
    // the window): it is told by its type among the window's children.
    AiHelperDialog* dialog = nullptr;
    for (QObject* child : win.children()) {
        if ((dialog = dynamic_cast<AiHelperDialog*>(child)) != nullptr)
            break;
    }
    // A dialog found among the children keeps its question, key and answer; only its context is
    // brought up to date. A new one needs no refresh, as its constructor does that.
    if (dialog == nullptr)
        dialog = new AiHelperDialog(win);
    else
        dialog->_refresh_context();
    // show changes nothing for a dialog that is already visible, so raise and activateWindow bring
    // it to the front. It does not block, and the caller goes on at once.
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void connect_controls(KelvoranQt& win)
{
    // Without the feature or the file menu no action is made, so the menu offers no way to the
    // dialog.
    if (!win._features.enabled(QStringLiteral("ai_help"), false) || win.file_menu == nullptr)
        return;
    auto* action = new QAction(QStringLiteral("AI help..."), win.file_menu);
    // The action goes in front of the full screen entry; if that entry is not in the menu, Qt
    // appends the action at the end.
    win.file_menu->insertAction(win.act_toggle_full_screen, action);
    // win is the context object, so the connection ends with the window and the captured reference
    // is not used after it is gone.
    QObject::connect(action, &QAction::triggered, &win,
                     [&win] { guarded_step(win, "open_ai_help", [&win] { open_ai_help(win); }); });
}

} // namespace ai_help_controller
} // namespace kelvoran::ui
