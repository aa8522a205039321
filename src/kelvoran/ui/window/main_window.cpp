// Construction of the main window: the state of an empty, unsaved project, the timers, the tile
// pool and the layout, filled in a fixed order. Guarded steps fail silently and leave what they
// would have set at its earlier value; any other failure ends construction.
//
// Construction steps whose loaders have not landed yet (the phase controller, the sub-component
// services and the reference objects) are not run: the
// window then starts as it does when such a guarded step fails, and no file of the user is touched.

#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/finishes/finish_layer_tool.h"

#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/procurement/procurement_reminders.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/budget/budget_utils.h"
#include "kelvoran/codes/code_memory.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/services/contacts_file_sync.h"
#include "kelvoran/ui/auto/auto_rooms_state.h"
#include "kelvoran/ui/auto/auto_vector_state.h"
#include "kelvoran/ui/budget/budget_build_worker.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/construction/auto_import_state.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/items/item_window_state.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/measuring/measurement_menu_state.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/tile_renderer.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/quantities/quantity_window_state.h"
#include "kelvoran/ui/quantities/summary_controller.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/subcomponents/buildup_state.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_state.h"
#include "kelvoran/ui/widgets/dialog_sizes.h"
#include "kelvoran/ui/widgets/display_text_views.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/setup_ui.h"
#include "kelvoran/ui/window/startup.h"
#include "kelvoran/ui/window/style.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace kelvoran::ui {

namespace window_setup {

QSize initial_window_size(const std::optional<QSize>& available_size)
{
    if (!available_size)
        return QSize(1500, 950);
    const int width = std::min(1500, std::max(900, available_size->width() - 80));
    const int height = std::min(950, std::max(650, available_size->height() - 80));
    return QSize(width, height);
}

int tile_pool_thread_cap(int current_max)
{
    return std::min(2, std::max(1, current_max));
}

QString window_title()
{
    return QStringLiteral("Morvalen v1 - PDF Measure (Qt)");
}

} // namespace window_setup

namespace {

QTimer* make_single_shot_timer(QObject* owner, const char* place)
{
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    // The place name under which a failing callback is logged.
    timer->setObjectName(QString::fromLatin1(place));
    return timer;
}

// A command the user gives starts on an empty status line: a message belongs to the action that
// showed it, and one left by an earlier action ("Opening cancelled.") would be read as this one's.
// The press on a button or a menu entry comes before the command its release gives.
class StatusAfresh : public QObject
{
public:
    explicit StatusAfresh(KelvoranQt& win)
        : QObject(&win)
        , win_(win)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
            return false;
        const auto* widget = static_cast<const QWidget*>(watched);
        if (!widget->isEnabled() || (qobject_cast<const QAbstractButton*>(widget) == nullptr &&
                                     qobject_cast<const QMenu*>(widget) == nullptr))
            return false;
        for (const QObject* up = widget; up != nullptr; up = up->parent()) {
            if (up == &win_) {
                set_status(win_, QString());
                break;
            }
        }
        return false;
    }

private:
    KelvoranQt& win_;
};

} // namespace

KelvoranQt::KelvoranQt(QWidget* parent)
    : KelvoranQt(FeatureFlags(), parent)
{
}

KelvoranQt::KelvoranQt(const FeatureFlags& features, QWidget* parent)
    : QMainWindow(parent)
    , _features(features)
    , _item_ui(std::make_unique<ItemWindowState>())
    , _construction(std::make_unique<ConstructionTabState>())
    , _auto_import(std::make_unique<AutoImportWindowState>())
    , _quantity_ui(std::make_unique<QuantityWindowState>())
    , _price_ui(std::make_unique<PriceBookWindowState>())
    , _buildup(std::make_unique<BuildupWindowState>())
    , _sublayer_ui(std::make_unique<SublayerTableState>())
    , _graphics_ui(std::make_unique<MeasurementGraphicsState>())
    , _menu_ui(std::make_unique<MeasurementMenuState>())
    , _auto_vector(std::make_unique<AutoVectorState>())
    , _auto_rooms(std::make_unique<AutoRoomsState>())
{
    setWindowTitle(window_setup::window_title());
    // Every item view the window and its dialogs make shows long texts cut; once per application.
    install_display_text_delegates(QCoreApplication::instance());
    // Before anything can announce a change.
    register_change_subscribers(*this);

    _app_root = app_dir();
    guarded_step(*this, nullptr, [this] {
        if (const auto icon = first_existing_path(morvalen_icon_candidates(_app_root)))
            setWindowIcon(QIcon(*icon));
    });

    QSize size(1500, 950);
    guarded_step(*this, nullptr, [&size] {
        std::optional<QSize> available;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            available = screen->availableGeometry().size();
        size = window_setup::initial_window_size(available);
    });
    resize(size);

    // The General profile gives the units of a new project.
    const ClassificationProfile& general =
        classification_profile_or_general(standard_section().classification);
    standard_section().unit_system = general.unit_system;
    standard_section().currency = general.currency;

    // The built-in trees, then the CSV standards beside the program (each loader guards itself).
    build_code_trees(*this);
    // The code memories read themselves with every failure counted as empty.
    load_code_memories(*this);
    // The last chosen standard, before the layout is built for it (it guards itself).
    standard_controller::load_last_standard(*this);

    _err_log_path = error_log_file();
    price_section().price_config_dir = kelvoran::price_config_dir();
    price_section().price_config_legacy_path =
        kelvoran::price_config_legacy_path(price_section().price_config_dir);
    price_section().price_config_path = kelvoran::price_config_path(
        price_section().price_config_dir,
        pricebook_standard_key(standard_section().classification, standard_section().unit_system,
                               standard_section().currency, standard_section().custom_standard_name),
        price_section()._active_pricebook_name);
    price_section().construction_config_path = construction_types_file();

    _tile_pool = new QThreadPool(this);
    guarded_step(*this, nullptr, [this] {
        _tile_pool->setMaxThreadCount(window_setup::tile_pool_thread_cap(_tile_pool->maxThreadCount()));
    });
    _page_render_pool = new QThreadPool(this);
    _page_render_pool->setMaxThreadCount(1);
    // The thread never ends while the window lives, so its open documents are not read again.
    _page_render_pool->setExpiryTimeout(-1);
    _band_pool = new QThreadPool(this);
    _band_pool->setMaxThreadCount(kelvoran::band_pool_thread_count(QThread::idealThreadCount()));

    create_timers();
    takeoff_section()._opening_links_dirty = false;

    setup_ui(*this);
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(new StatusAfresh(*this));
        install_dialog_sizes(*application);
    }

    guarded_step(*this, nullptr, [this] { setWindowState(windowState() | Qt::WindowMaximized); });

    // The custom standards, the unit system (now that its combo box exists) and the code system of
    // the standard: one step, a failure in any part skipping the rest of it.
    guarded_step(*this, nullptr, [this] {
        standard_controller::load_custom_standard_from_file(*this);
        tool_controller::set_unit_system(*this, standard_section().unit_system, false, true, false);
        standard_controller::set_active_code_system(*this, standard_section().classification);
    });

    // The button exists only now; the text set before the layout would have gone nowhere.
    standard_controller::update_standard_button(*this);

    // The address book and SMTP settings, before the tabs that show them.
    guarded_step(*this, "load_contacts", [this] { services::ContactsFileSync::of(*this).load(*this); });

    append_construction_tabs(*this);

    guarded_step(*this, nullptr, [this] { setStyleSheet(app_stylesheet()); });

    guarded_step(*this, nullptr, [this] { load_price_book_at_start(); });

    guarded_step(*this, "load_construction_book",
                 [this] { construction_controller::_load_construction_book(*this); });

    // Runs once the event loop has started, after start-up has shown the window, and builds on a
    // worker: a project opened from the command line can take a while to price, and the window
    // answers meanwhile. Not guarded: a failure there reaches the process-wide handler, which keeps
    // the program running.
    QTimer::singleShot(0, this, [this] { budget_controller::when_budget_current(*this, [] {}); });
}

bool KelvoranQt::eventFilter(QObject* watched, QEvent* event)
{
    try {
        if (budget_controller::filter_budget_event(*this, watched, event))
            return true;
    } catch (...) {
        _log_exception(QStringLiteral("_on_budget_double_clicked"));
    }
    try {
        if (const auto consumed = tool_controller::route_plan_view_event(*this, watched, event))
            return *consumed;
    } catch (...) {
        // A failing tool never takes the event away from the widget.
        _log_exception(QStringLiteral("eventFilter"));
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

void KelvoranQt::keyPressEvent(QKeyEvent* event)
{
    if (!tool_activation::on_key_press(*this, event))
        QMainWindow::keyPressEvent(event);
}

void KelvoranQt::closeEvent(QCloseEvent* event)
{
    // Messages still going: the user decides whether to stop them; what went is completed first.
    if (email_widget != nullptr && !email_widget->confirm_close_while_sending()) {
        event->ignore();
        return;
    }
    if (!procurement_reminders::confirm_close_while_sending(*this)) {
        event->ignore();
        return;
    }
    // The sizes of a drag still waiting for their write go first; nothing stops the close.
    guarded_step(*this, nullptr, [this] { construction_controller::save_construction_layout_now(*this); });
    // An item form waiting for a pitch on the plan must not come back over a closing window.
    item_tree_controller::end_pitch_wait(*this);
    // Nor may the Finish Layer tool's side pick run on over it.
    finish_layer_tool::end_side_pick(*this);
    // The last price edit reaches its book, and the last template edit the library, before anything
    // else of the close.
    guarded_step(*this, nullptr, [this] { pricebook_controller::finish_book_writes(*this); });
    guarded_step(*this, nullptr, [this] { construction_controller::finish_library_writes(*this); });
    guarded_step(*this, nullptr, [this] { services::ContactsFileSync::of(*this).finish(); });
    project_actions::close_event(*this, event);
    // A move or rotation under way ends with the window, as Esc ends it; a close refused by the user
    // keeps it going.
    if (event->isAccepted())
        guarded_step(*this, nullptr,
                     [this] { clipboard_controller::on_change(*this, Change::ProjectReplaced); });
}

KelvoranQt::~KelvoranQt()
{
    // A field that still has the focus gives it up as Qt deletes it, after the window's own members
    // are gone, and its editing-finished handler (which stores the text and asks for an autosave)
    // would reach them: it gives the focus up now, while the window is whole, and nothing schedules
    // an autosave of a window that is going away.
    if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused))
        focused->clearFocus();
    performance_section()._autosave_enabled = false;
    // Tile tasks and page renders report back to the window; none may still run once its members
    // are gone. A page render in flight is cancelled first, so the wait is short. The PDF Viewer
    // goes first: its render draws its bands on the window's band pool.
    delete _reference_pdf_viewer.data();
    if (_pdf_workspace)
        _pdf_workspace->page_jobs.abandon();
    for (QThreadPool* pool : {_tile_pool, _page_render_pool, _band_pool}) {
        if (pool != nullptr) {
            pool->clear();
            pool->waitForDone();
        }
    }
    // Qt deletes the widgets only after the window's members and the subsystems' state are gone,
    // and they still send signals meanwhile (a plan view that loses its scene resizes its scroll
    // bars): none of those may reach a handler of the window.
    // Nor may the application's event filters the window installed, which see the events of that
    // teardown and read the subsystems' state.
    QCoreApplication* application = QCoreApplication::instance();
    for (QObject* child : findChildren<QObject*>()) {
        QObject::disconnect(child, nullptr, this, nullptr);
        if (application != nullptr)
            application->removeEventFilter(child);
    }
}

void KelvoranQt::create_timers()
{
    _tile_timer = make_single_shot_timer(this, "refresh_tiles");
    _autosave_timer = make_single_shot_timer(this, "autosave_project");
    _autosave_timer->setInterval(timer_delay::AUTOSAVE_MS);
    _summary_timer = make_single_shot_timer(this, "refresh_summaries");
    _summary_timer->setInterval(timer_delay::SUMMARY_MS);
    _budget_refresh_timer = make_single_shot_timer(this, "refresh_budget_views");
    _budget_refresh_timer->setInterval(timer_delay::BUDGET_REFRESH_MS);
    _last_sublayers_timer = make_single_shot_timer(this, "refresh_last_sublayers");
    _last_sublayers_timer->setInterval(timer_delay::LAST_SUBLAYERS_MS);

    // Each callback is logged when it fails, and the timer stays ready for the next request.
    // The tile timer is connected by the PDF workspace, whose lifetime its slot must not outlast.
    connect(_autosave_timer, &QTimer::timeout, this,
            safe_slot(
                _autosave_timer->objectName(), [this] { run_autosave_timeout(); }, this, false));
    connect(_summary_timer, &QTimer::timeout, this,
            safe_slot(
                _summary_timer->objectName(), [this] { _refresh_summaries_now(); }, this, false));
    connect(_budget_refresh_timer, &QTimer::timeout, this,
            safe_slot(
                _budget_refresh_timer->objectName(),
                [this] { budget_controller::start_budget_refresh(*this); }, this, false));
    connect(_last_sublayers_timer, &QTimer::timeout, this,
            safe_slot(
                _last_sublayers_timer->objectName(), [this] { _refresh_last_sublayers(); }, this, false));
}

void KelvoranQt::load_price_book_at_start()
{
    try {
        // A missing or unreadable file gives empty rule lists; only a file that is not a book fails,
        // and then no autosave writes over it until rules replace it.
        pricebook_controller::_load_price_book(*this);
    } catch (...) {
        guarded_step(*this, nullptr, [this] {
            const PriceBook current{price_section().material_price_rules, price_section().labor_price_rules};
            if (auto book = snapshot_fallback(current, autosave_project_path(), sample_project_path(),
                                              price_section().price_config_path,
                                              price_section()._active_pricebook_name)) {
                price_section().material_price_rules = std::move(book->materials);
                price_section().labor_price_rules = std::move(book->labor);
                pricebook_controller::adopt_snapshot_book(*this);
            }
        });
    }
}

void KelvoranQt::_log_exception(const QString& where) noexcept
{
    log_exception(_err_log_path, where);
}

void KelvoranQt::_log_exception(const QString& where, const std::exception& failure) noexcept
{
    log_exception(_err_log_path, where, failure);
}

// ---- Debounced refreshes --------------------------------------------------------------------------

void KelvoranQt::refresh_summaries()
{
    if (_summary_timer == nullptr) {
        _refresh_summaries_now();
        return;
    }
    _summary_timer->start();
}

void KelvoranQt::_schedule_refresh_last_sublayers()
{
    if (_last_sublayers_timer == nullptr) {
        _refresh_last_sublayers();
        return;
    }
    _last_sublayers_timer->start();
}

// The entry points below are what the timers run. The active item's sub-component table and the
// budget views each fill their own when they land; until then there is nothing for them to refresh.

void KelvoranQt::_refresh_summaries_now()
{
    // A refresh that triggers another one (through a view it refills) must not run it inside itself.
    if (_refreshing_summaries)
        return;
    PerfTimer timer(QStringLiteral("refresh_summaries_now"), [this] {
        return PerfFields{
            {QStringLiteral("measurements"), static_cast<qint64>(takeoff_section().measurements.size())},
            {QStringLiteral("items"), static_cast<qint64>(takeoff_section().items.size())},
            {QStringLiteral("page"), pdf_section().current_pdf.value_or(QString()) + QStringLiteral("::") +
                                         QString::number(pdf_section().current_page)}};
    });
    _refreshing_summaries = true;
    try {
        quantity_controller::run_summary_pass(*this);
    } catch (...) {
        _refreshing_summaries = false;
        throw;
    }
    _refreshing_summaries = false;
}

void KelvoranQt::_refresh_last_sublayers()
{
    sublayer_table_controller::refresh_last_sublayers(*this);
}

bool KelvoranQt::_budget_tab_is_active() const
{
    try {
        return tabs != nullptr && tab_budget != nullptr && tabs->currentWidget() == tab_budget;
    } catch (...) {
        return false;
    }
}

QString KelvoranQt::_budget_refresh_mode() const
{
    return budget_refresh_mode(performance_section()._auto_budget_refresh_mode,
                               performance_section()._auto_budget_refresh_enabled);
}

bool KelvoranQt::_budget_manual_only_mode() const
{
    return budget_manual_only_mode(performance_section()._auto_budget_refresh_mode,
                                   performance_section()._auto_budget_refresh_enabled);
}

void KelvoranQt::_refresh_budget_views(bool force, bool manual)
{
    const QString mode = _budget_refresh_mode();
    const BudgetRefreshDecision decision =
        decide_budget_refresh({force, manual, mode, _budget_tab_is_active(), _refreshing_budget_views});
    if (decision == BudgetRefreshDecision::Drop)
        return;
    if (decision == BudgetRefreshDecision::MarkDirty) {
        session_section()._budget_dirty = true;
        budget_controller::update_performance_toggle_buttons(*this);
        return;
    }
    _refreshing_budget_views = true;
    try {
        PerfTimer timer(QStringLiteral("refresh_budget_views"), [&] {
            return PerfFields{
                {QStringLiteral("force"), force},
                {QStringLiteral("manual"), manual},
                {QStringLiteral("mode"), mode},
                {QStringLiteral("measurements"), static_cast<qint64>(takeoff_section().measurements.size())},
                {QStringLiteral("items"), static_cast<qint64>(takeoff_section().items.size())}};
        });
        summary_controller::refresh_budget_views(*this);
        session_section()._budget_dirty = false;
        budget_controller::update_performance_toggle_buttons(*this);
    } catch (...) {
        _refreshing_budget_views = false;
        throw;
    }
    _refreshing_budget_views = false;
}

} // namespace kelvoran::ui
