#pragma once
// The main window as the item form's host, and the window's side of the item look: the remembered
// look put into a new item's prefill and written after an accepted form, and the same-item prefill.
// The host is an object of its own that the window owns as a child, found again by name, so the
// window class itself needs no member for it; it also holds the window's cache of normalised code
// trees.

#include "kelvoran/ui/items/item_dialog_host.h"
#include "kelvoran/ui/items/item_setup_dialog.h"

#include <QColor>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace kelvoran::ui {

class KelvoranQt;

class WindowItemHost : public QObject, public ItemDialogHost
{
    Q_OBJECT
public:
    explicit WindowItemHost(KelvoranQt& win);

    QString currency_display() const override;
    std::optional<QString> default_unit_for_type(const QString& type) const override;
    CodeSortKey code_sort_key(const QString& code) const override;
    std::optional<QString> code_name(const QString& code) const override;
    std::optional<QStringList> chain_codes(const QString& code) const override;
    // The template picker, once the template actions have filled their seam.
    bool has_template_picker() const override;
    void pick_template_for_item_dialog(ItemSetupDialog& dialog) override;
    // Once the plan's pitch tool is there.
    bool can_measure_pitch() const override;
    item_codes::CodeTreeCache* item_setup_tree_cache() override { return &tree_cache_; }

    // The window's own seam, so that a test answering the window answers the form too.
    PromptSeam prompts() const override;

private:
    KelvoranQt& win_;
    item_codes::CodeTreeCache tree_cache_;
};

// The window's host, made on first use.
WindowItemHost& window_item_host(KelvoranQt& win);

// An item form over the window's active code tree with the window as host and its units applied,
// as the item flows open it. A prefill number that cannot be read throws item_setup::PrefillError.
std::unique_ptr<ItemSetupDialog> make_item_setup_dialog(KelvoranQt& win, const QString& preset_type,
                                                        const QString& name, const QString& mode,
                                                        const QString& initial_unit, const Json& prefill,
                                                        const QColor& default_color = QColor());

namespace item_visual_defaults {

// The remembered look, normalised (a value of the wrong kind gives its default); empty without one.
Json load_window_item_visual_defaults(KelvoranQt& win);
void apply_window_item_visual_defaults_to_prefill(KelvoranQt& win, Json& prefill);
// Writes the look of an accepted form; a failure is logged as "remember_item_visual_defaults" and
// goes no further.
void remember_window_item_visual_defaults(KelvoranQt& win, const Json& data);
std::optional<Json> new_item_prefill_from_existing(KelvoranQt& win, const QString& name, const QString& typ);
// In mode "new": once the typed name and the chosen type match an existing item, its settings fill
// the form (its colour excepted), once per name and type.
void install_same_item_prefill(KelvoranQt& win, ItemSetupDialog& dialog);

} // namespace item_visual_defaults

} // namespace kelvoran::ui
