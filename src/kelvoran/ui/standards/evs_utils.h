#pragma once
// The code picker: one small modal dialog that walks a code tree in three steps (group, sub-group,
// class) and returns the chosen code, and the wrapper that opens it over the active standard with an
// optional free-text entry. Every place where the user assigns a classification code goes through
// pick_evs_class.

#include "kelvoran/codes/code_sort.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/ui/window/prompt_seam.h"

#include <QDialog>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

QT_BEGIN_NAMESPACE
class QComboBox;
QT_END_NAMESPACE

namespace kelvoran {
struct CodeSystemState;
} // namespace kelvoran

namespace kelvoran::ui {

// A chain rule: a code's ancestors and the code itself, root first.
using CodeChainFn = std::function<QStringList(const QString&)>;
using CodeSortKeyFn = std::function<CodeSortKey(const QString&)>;
// Records that the user chose a code (the window's usage counts).
using CodeUsageFn = std::function<void(const QString&)>;

// The entry text of a code that stands for no choice, first in every list.
inline constexpr const char* NO_CODE_ENTRY = "---";

// The picker's dialog. Codes are listed in the order of sort_key (the natural code order when none
// is given); each list's entries carry their code as item data, "---" an empty one.
//  - Group: the roots of the tree.
//  - Sub-group: the children of the chosen group.
//  - Class: every descendant of the chosen sub-group, or of the chosen group when no sub-group is
//    chosen, depth first, indented by two blanks per level.
// The code given as current is placed along its chain: its first entry as the group, its second as
// the sub-group, and the deepest entry the class list holds (the code itself first) as the class,
// so that an item code such as 1170000001 reopens at class 117 rather than at its sub-group.
class EvsPickDialog : public QDialog
{
    Q_OBJECT

public:
    EvsPickDialog(const CodeMap& tree, const CodeChainFn& chain_codes_fn, const QString& current = {},
                  const QString& title = QStringLiteral("Select code"), CodeSortKeyFn sort_key = {},
                  QWidget* parent = nullptr);

    QComboBox* group_combo() const { return cb_group_; }
    QComboBox* subgroup_combo() const { return cb_subgroup_; }
    QComboBox* class_combo() const { return cb_class_; }

    // The code of the class list, else of the sub-group list, else of the group list; "" when all
    // three are at "---".
    QString selected_code() const;

private:
    CodeNodePtr chosen_group() const;
    CodeNodePtr chosen_subgroup() const;
    void fill_groups();
    void fill_subgroups();
    void fill_classes();
    void add_descendants(const CodeMap& children, int depth, QSet<const CodeTreeNode*>& on_path);
    void add_entries(QComboBox* combo, const CodeMap& nodes);
    std::vector<CodeMap::Entry> sorted_entries(const CodeMap& nodes) const;

    CodeMap tree_;
    CodeSortKeyFn sort_key_;
    QComboBox* cb_group_ = nullptr;
    QComboBox* cb_subgroup_ = nullptr;
    QComboBox* cb_class_ = nullptr;
};

// Opens the picker modally. Cancel gives no value; OK gives the selected code ("" when nothing was
// chosen) and, when that is not empty, passes it to remember_usage. The dialog runs through prompts.
std::optional<QString> evs_pick_dialog(const PromptSeam& prompts, QWidget* parent, const CodeMap& tree,
                                       const CodeChainFn& chain_codes_fn, const QString& current = {},
                                       const QString& title = QStringLiteral("Select code"),
                                       const CodeSortKeyFn& sort_key = {},
                                       const CodeUsageFn& remember_usage = {});

// The part of a code before its first "-", trimmed: a numbered code such as Ss_20-3 reopens at its
// class Ss_20.
QString code_to_preselect(const QString& current);

// "Select code (<classification key>)".
QString code_picker_title(const QString& classification);

// Picks a code of the active standard: the picker over the active tree with the active chain rule,
// preselecting code_to_preselect(current) and recording a chosen code through remember_usage. When it
// gives no code (Cancel, or OK with nothing chosen) and allow_freeform is set, asks for a code as text
// (blank or Cancel gives no value).
std::optional<QString> pick_evs_class(const PromptSeam& prompts, QWidget* parent,
                                      const CodeSystemState& codes, const QString& classification,
                                      const QString& current = {}, bool allow_freeform = false,
                                      const CodeUsageFn& remember_usage = {});

} // namespace kelvoran::ui
