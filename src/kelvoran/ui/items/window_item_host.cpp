/*
 * Answers an item form's questions from the main window's state and prepares new forms. One host
 * per window, found again by its object name, reads the standard section, the code lookup and the
 * flow seams at each call, so it keeps no copies that could go stale. make_item_setup_dialog()
 * ties a form to that host and sets up its units before handing it over. The visual default
 * functions load, apply and save remembered looks, and install_same_item_prefill() fills a new
 * item's form from an existing item as name and type are entered.
 */
#include "kelvoran/ui/items/window_item_host.h"

#include "kelvoran/codes/code_system.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include <QComboBox>
#include <QLineEdit>

#include <set>
#include <utility>

namespace kelvoran::ui {

namespace {
const char* const HOST_OBJECT_NAME = "_item_setup_host";
}

// The window is also the QObject parent and deletes the host in its base class destructor, when
// its own members are already gone; a destructor added here must not use win_.
WindowItemHost::WindowItemHost(KelvoranQt& win)
    : QObject(&win)
    , win_(win)
{
    // window_item_host() searches by this name; without it each call would create another host.
    setObjectName(QString::fromLatin1(HOST_OBJECT_NAME));
}

QString WindowItemHost::currency_display() const
{
    return kelvoran::currency_display(win_.standard_section().currency);
}

std::optional<QString> WindowItemHost::default_unit_for_type(const QString& type) const
{
    return default_unit_label_for_system(win_.standard_section().unit_system, type);
}

CodeSortKey WindowItemHost::code_sort_key(const QString& code) const
{
    return kelvoran::code_sort_key(code);
}

// An unknown code gives no value, while a node with an empty name gives an empty string.
std::optional<QString> WindowItemHost::code_name(const QString& code) const
{
    const CodeNodePtr node = win_._code_lookup.find(code);
    if (!node)
        return std::nullopt;
    return node->name;
}

std::optional<QStringList> WindowItemHost::chain_codes(const QString& code) const
{
    return evs_chain_codes(win_, code);
}

bool WindowItemHost::has_template_picker() const
{
    return static_cast<bool>(item_flow_seams(win_).pick_template_for_item_dialog);
}

void WindowItemHost::pick_template_for_item_dialog(ItemSetupDialog& dialog)
{
    // Tested here too, so a call without has_template_picker() does nothing instead of invoking an
    // empty function.
    if (item_flow_seams(win_).pick_template_for_item_dialog)
        item_flow_seams(win_).pick_template_for_item_dialog(win_, dialog);
}

bool WindowItemHost::can_measure_pitch() const
{
    return static_cast<bool>(item_flow_seams(win_).start_pitch_measurement);
}

PromptSeam WindowItemHost::prompts() const
{
    return win_.prompts;
}

// Creates the host on first use. The window owns it, so the reference is valid as long as the
// window lives.
WindowItemHost& window_item_host(KelvoranQt& win)
{
    auto* host =
        win.findChild<WindowItemHost*>(QString::fromLatin1(HOST_OBJECT_NAME), Qt::FindDirectChildrenOnly);
    if (host == nullptr)
        host = new WindowItemHost(win);
    return *host;
}

// The form has two owners, the returned pointer and its parent window. Destroying the pointer
// first detaches the form from the window; a pointer that outlived the window would delete it
// twice.
std::unique_ptr<ItemSetupDialog> make_item_setup_dialog(KelvoranQt& win, const QString& preset_type,
                                                        const QString& name, const QString& mode,
                                                        const QString& initial_unit, const Json& prefill,
                                                        const QColor& default_color)
{
    auto dialog = std::make_unique<ItemSetupDialog>(&win, &window_item_host(win), preset_type, name, mode,
                                                    initial_unit, prefill, &win._code_tree, default_color);
    tool_controller::configure_item_dialog_units(win, dialog.get());
    return dialog;
}

namespace item_visual_defaults {

Json load_window_item_visual_defaults(KelvoranQt&)
{
    return item_visuals::read_item_visual_defaults(item_visuals::item_visual_defaults_path());
}

void apply_window_item_visual_defaults_to_prefill(KelvoranQt& win, Json& prefill)
{
    item_visuals::apply_item_visual_defaults_to_prefill(prefill, load_window_item_visual_defaults(win));
}

void remember_window_item_visual_defaults(KelvoranQt& win, const Json& data)
{
    // A failed save is logged and goes no further, so the caller carries on; the second handler
    // takes whatever does not derive from std::exception.
    try {
        item_visuals::save_item_visual_defaults(data, item_visuals::item_visual_defaults_path());
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("remember_item_visual_defaults"), failure);
    } catch (...) {
        win._log_exception(QStringLiteral("remember_item_visual_defaults"));
    }
}

std::optional<Json> new_item_prefill_from_existing(KelvoranQt& win, const QString& name, const QString& typ)
{
    return item_visuals::new_item_prefill_from_existing(win.takeoff_section().items, name, typ,
                                                        win.standard_section().unit_system);
}

// Acts on forms in "new" mode alone, so the values of an item being edited are not replaced.
void install_same_item_prefill(KelvoranQt& win, ItemSetupDialog& dialog)
{
    if (dialog.mode != QLatin1String("new"))
        return;
    // Shared because each connection below stores its own copy of the lambda; with a plain set,
    // the two copies would not see each other's entries.
    auto applied = std::make_shared<std::set<QString>>();
    QPointer<ItemSetupDialog> target(&dialog);
    KelvoranQt* window = &win;
    const auto check = [window, target, applied] {
        if (target.isNull())
            return;
        const QString name = target->ed_name->text().trimmed();
        const QString typ = target->cb_type->currentText().trimmed();
        if (name.isEmpty())
            return;
        // One fill per name and type: with matches for both, going from "Wall" to "Slab" fills
        // again, but returning to "Wall" does not, which keeps what the user changed since.
        const QString key = item_visuals::normalized_item_name(name) + QStringLiteral("||") + typ;
        if (applied->count(key) > 0)
            return;
        // Without a match the key stays unrecorded, so the same pair is looked up again next time.
        std::optional<Json> prefill = new_item_prefill_from_existing(*window, name, typ);
        if (!prefill)
            return;
        // Recorded before filling: if the fill makes the type box signal, the nested check finds
        // the key for this pair and returns.
        applied->insert(key);
        // Dropped so that the form keeps the colour it already has.
        prefill->erase("color");
        target->apply_template_prefill(*prefill);
        // Puts the user's own spelling back in case the fill replaced it; setText() does not emit
        // editingFinished, so this starts no further check.
        target->ed_name->setText(name);
    };
    QObject::connect(dialog.ed_name, &QLineEdit::editingFinished, &dialog, check);
    QObject::connect(dialog.cb_type, &QComboBox::currentTextChanged, &dialog, check);
}

} // namespace item_visual_defaults

} // namespace kelvoran::ui
