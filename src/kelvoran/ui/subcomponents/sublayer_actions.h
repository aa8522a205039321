#pragma once
// The sub-component table's operations beyond cell edits: the "Edit sublayer" dialog, joining rows
// into budget groups and separating them, adding a take-off template's rows and copying chosen rows
// from another item. Each pushes one labelled undo step once its dialogs are accepted, before it
// changes the item (the template rows go through the apply step, which pushes its own).

#include <QString>
#include <QStringList>

#include <optional>

QT_BEGIN_NAMESPACE
class QListWidget;
QT_END_NAMESPACE

#include <QDialog>

namespace kelvoran::ui {

class KelvoranQt;

// "Select sublayers to import": one tick box per row, all ticked.
class ImportSublayersDialog : public QDialog
{
    Q_OBJECT
public:
    ImportSublayersDialog(const QStringList& entries, QWidget* parent = nullptr);
    // The positions of the ticked rows, in order.
    std::vector<int> ticked() const;

    QListWidget* list = nullptr;
};

namespace sublayer_actions {

inline constexpr const char* EDIT_UNDO = "Edit sublayer";
inline constexpr const char* JOIN_UNDO = "Join sublayers";
inline constexpr const char* SEPARATE_UNDO = "Separate sublayers";
inline constexpr const char* IMPORT_UNDO = "Import sublayers from used item";

void _edit_selected_sublayer(KelvoranQt& win);
void _join_last_sublayers(KelvoranQt& win);
// Budget groups of the active item, else of the first record's item, made whole again.
void _normalize_active_item_sublayer_bundles(KelvoranQt& win);
void _explode_joined_sublayers(KelvoranQt& win);
void action_add_sublayers_from_takeoff_template(KelvoranQt& win);
// target: the item named by the source choice; else the active item, else the tree's current one.
void _action_import_sublayers_from_used(KelvoranQt& win, std::optional<int> target = std::nullopt);

} // namespace sublayer_actions

} // namespace kelvoran::ui
