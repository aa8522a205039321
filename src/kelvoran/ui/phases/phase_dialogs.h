#pragma once
// The phase dialogs: "Phase details" for one new phase, "Add apartments as phases" for a batch and
// "Manage Phases" with its list and buttons (rename, opacity, shape, hide, delete). Every dialog
// runs through the window's prompt seam, so tests fill and answer it.

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

QT_BEGIN_NAMESPACE
class QDialog;
class QListWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;
struct PromptSeam;

namespace phase_dialogs {

std::optional<std::pair<QString, int>> prompt_phase_details(KelvoranQt& win, const QString& default_name);
std::optional<std::pair<QStringList, int>> prompt_apartment_phase_batch(KelvoranQt& win);

// "[hidden] A1 (35%) - plan.pdf p.1".
QString manage_entry_text(KelvoranQt& win, int phase_id);

void action_manage_phases(KelvoranQt& win);

// The dialog's actions on the phase of the id, as its buttons run them.
void toggle_hidden(KelvoranQt& win, int phase_id);
// New name asked through the seam (the "Edit phase name" dialog).
void edit_name(KelvoranQt& win, int phase_id);
void edit_opacity(KelvoranQt& win, int phase_id);
// True when the phase was deleted.
bool delete_phase(KelvoranQt& win, int phase_id);
void hide_all(KelvoranQt& win);
void unhide_all(KelvoranQt& win);

inline constexpr const char* kRenameUndoNote = "Rename phase";
inline constexpr const char* kOpacityUndoNote = "Change phase opacity";
inline constexpr const char* kDeleteUndoNote = "Delete phase";

} // namespace phase_dialogs

} // namespace kelvoran::ui
