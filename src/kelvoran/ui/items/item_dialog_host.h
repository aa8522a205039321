#pragma once
// What the item setup form asks of the window that opens it. The form works without one too: it
// then takes its fallbacks (the currency "EUR", no default units, the natural code order, names
// from its own tree, no chains, no template picker and no pitch tool, a tree normalised for each
// form) and the real boxes and dialogs.

#include "kelvoran/codes/code_sort.h"
#include "kelvoran/items/item_codes.h"
#include "kelvoran/ui/window/prompt_seam.h"

#include <QString>
#include <QStringList>

#include <optional>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class ItemSetupDialog;

class ItemDialogHost
{
public:
    virtual ~ItemDialogHost() = default;

    // The currency shown in the price suffix; a failure gives "EUR".
    virtual QString currency_display() const = 0;
    // The unit of an item type; no value leaves the unit field as it is.
    virtual std::optional<QString> default_unit_for_type(const QString& type) const = 0;
    // The order of the codes in the four lists.
    virtual CodeSortKey code_sort_key(const QString& code) const = 0;
    // The name of a code the active standard knows; no value for one it does not.
    virtual std::optional<QString> code_name(const QString& code) const = 0;
    // A code's chain from its top-level code down to itself; no value when there is no chain rule.
    // May throw; the selection is then used as stored.
    virtual std::optional<QStringList> chain_codes(const QString& code) const = 0;

    virtual bool has_template_picker() const = 0;
    // Fills the open form from a chosen template; a failure reaches the form, which reports it.
    virtual void pick_template_for_item_dialog(ItemSetupDialog& dialog) = 0;
    // Whether "Measure" may close the form to measure a pitch on the plan.
    virtual bool can_measure_pitch() const = 0;
    // The cache of normalised code trees, or null to normalise for each form.
    virtual item_codes::CodeTreeCache* item_setup_tree_cache() = 0;

    // The seam through which the form shows its boxes and runs its own dialogs (the sub-component
    // editor, the colour chooser).
    virtual PromptSeam prompts() const = 0;
};

} // namespace kelvoran::ui
