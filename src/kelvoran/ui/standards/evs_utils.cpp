/*
 * Implements the three-step code picker and the wrapper that opens it over the active standard.
 * The constructor fills group, sub-group and class in that order, because each list is built from
 * the choice in the one before it. Afterwards a change in one list refills those below it, with
 * signals blocked during the refill. Every entry keeps its bare code as item data, and choices are
 * read from there, so the display text may be indented freely. Cancel and an empty choice stay
 * distinct in evs_pick_dialog, while pick_evs_class treats both as no code and may then ask for
 * one as text.
 */
#include "kelvoran/ui/standards/evs_utils.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/code_memory.h"
#include "kelvoran/codes/code_system.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kelvoran::ui {

namespace {

// At depth 1, code 117 becomes two blanks followed by "117 - " and the name.
QString entry_text(const QString& code, const CodeTreeNode& node, int depth)
{
    return QString(2 * depth, u' ') + code + QStringLiteral(" - ") + node.name;
}

// The list is never left empty: the "---" entry becomes current as the first one added, and a
// count above 1 means there is a real code to choose.
void reset_combo(QComboBox* combo)
{
    combo->clear();
    combo->addItem(QString::fromLatin1(NO_CODE_ENTRY), QString());
}

// Selects the entry of code when the list holds it; returns whether it did.
bool select_code(QComboBox* combo, const QString& code)
{
    // "---" carries an empty code, so an empty search must not be reported as a match.
    if (code.isEmpty())
        return false;
    const int index = combo->findData(code);
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

// Gives "" both at "---" and when nothing is selected, since an invalid QVariant converts to an
// empty string.
QString current_code(const QComboBox* combo)
{
    return combo->currentData().toString();
}

} // namespace

EvsPickDialog::EvsPickDialog(const CodeMap& tree, const CodeChainFn& chain_codes_fn, const QString& current,
                             const QString& title, CodeSortKeyFn sort_key, QWidget* parent)
    : QDialog(parent)
    , tree_(tree)
    , sort_key_(sort_key ? std::move(sort_key) : CodeSortKeyFn(&code_sort_key))
{
    setWindowTitle(title);
    setModal(true);

    cb_group_ = new QComboBox(this);
    cb_subgroup_ = new QComboBox(this);
    cb_class_ = new QComboBox(this);
    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Group:"), cb_group_);
    form->addRow(QStringLiteral("Sub-group:"), cb_subgroup_);
    form->addRow(QStringLiteral("Class:"), cb_class_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    QStringList chain;
    if (!current.isEmpty() && chain_codes_fn) {
        try {
            chain = chain_codes_fn(current);
        } catch (...) {
            // A code the rule cannot place opens the picker with nothing chosen.
            chain.clear();
        }
    }

    fill_groups();
    if (!chain.isEmpty())
        select_code(cb_group_, chain.front());
    fill_subgroups();
    // The second chain entry is tried only when the list holds more than "---".
    if (chain.size() >= 2 && cb_subgroup_->count() > 1)
        select_code(cb_subgroup_, chain.at(1));
    fill_classes();
    if (!chain.isEmpty()) {
        // The deepest code of the chain that the class list holds. Stopping at the code itself would
        // leave an item code such as 1170000001 (not a listed code) at its sub-group, and OK would
        // then coarsen the item's class.
        QStringList candidates{current};
        // Walks the chain from its deepest code upwards and leaves out index 0, the group, which
        // the class list does not contain. With the chain 1, 11, 117, 1170000001 the tries are
        // 1170000001 (twice), then 117, which is selected if listed.
        for (qsizetype i = chain.size() - 1; i >= 1; --i)
            candidates.append(chain.at(i));
        for (const QString& code : std::as_const(candidates)) {
            if (select_code(cb_class_, code))
                break;
        }
    }

    // Connected only after the preselection, so that selecting entries above does not trigger
    // refills. The group handler must fill the classes itself: fill_subgroups blocks the
    // sub-group's signals, so the second handler does not run.
    connect(cb_group_, &QComboBox::currentIndexChanged, this, [this] {
        fill_subgroups();
        fill_classes();
    });
    connect(cb_subgroup_, &QComboBox::currentIndexChanged, this, [this] { fill_classes(); });
}

// Looks from the most specific list to the least, so a choice may stop early: group 1 and
// sub-group 11 with the class at "---" give 11.
QString EvsPickDialog::selected_code() const
{
    for (const QComboBox* combo : {cb_class_, cb_subgroup_, cb_group_}) {
        const QString code = current_code(combo);
        if (!code.isEmpty())
            return code;
    }
    return {};
}

CodeNodePtr EvsPickDialog::chosen_group() const
{
    const QString code = current_code(cb_group_);
    return code.isEmpty() ? nullptr : tree_.find(code);
}

// Searches only the children of the chosen group, so without a group there is no sub-group either.
CodeNodePtr EvsPickDialog::chosen_subgroup() const
{
    const CodeNodePtr group = chosen_group();
    const QString code = current_code(cb_subgroup_);
    if (!group || code.isEmpty())
        return nullptr;
    return group->children.find(code);
}

// Computes each sort key once instead of in every comparison, and drops entries without a node,
// which lets the callers dereference every node they get.
std::vector<CodeMap::Entry> EvsPickDialog::sorted_entries(const CodeMap& nodes) const
{
    std::vector<std::pair<CodeSortKey, CodeMap::Entry>> keyed;
    keyed.reserve(nodes.size());
    for (const CodeMap::Entry& entry : nodes) {
        if (entry.second)
            keyed.emplace_back(sort_key_(entry.first), entry);
    }
    // Stable, so codes with equal keys keep the order they have in the tree.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CodeMap::Entry> sorted;
    sorted.reserve(keyed.size());
    for (auto& item : keyed)
        sorted.push_back(std::move(item.second));
    return sorted;
}

void EvsPickDialog::add_entries(QComboBox* combo, const CodeMap& nodes)
{
    for (const CodeMap::Entry& entry : sorted_entries(nodes))
        combo->addItem(entry_text(entry.first, *entry.second, 0), entry.first);
}

void EvsPickDialog::add_descendants(const CodeMap& children, int depth, QSet<const CodeTreeNode*>& on_path)
{
    for (const CodeMap::Entry& entry : sorted_entries(children)) {
        const CodeTreeNode* node = entry.second.get();
        // Trees are built without cycles; the guard keeps a damaged one from hanging the dialog.
        if (on_path.contains(node))
            continue;
        cb_class_->addItem(entry_text(entry.first, *node, depth), entry.first);
        on_path.insert(node);
        add_descendants(node->children, depth + 1, on_path);
        // Only the nodes between the starting node and the current one are remembered. A node that
        // hangs under two branches is therefore listed under both, while one that contains itself
        // is skipped.
        on_path.remove(node);
    }
}

void EvsPickDialog::fill_groups()
{
    const QSignalBlocker blocker(cb_group_);
    reset_combo(cb_group_);
    add_entries(cb_group_, tree_);
}

void EvsPickDialog::fill_subgroups()
{
    // Keeps the half-filled list from triggering a class refill; whoever calls this must call
    // fill_classes afterwards.
    const QSignalBlocker blocker(cb_subgroup_);
    reset_combo(cb_subgroup_);
    if (const CodeNodePtr group = chosen_group())
        add_entries(cb_subgroup_, group->children);
}

void EvsPickDialog::fill_classes()
{
    const QSignalBlocker blocker(cb_class_);
    reset_combo(cb_class_);
    CodeNodePtr top = chosen_subgroup();
    if (!top)
        top = chosen_group();
    if (!top)
        return;
    // The starting node counts as visited, so a loop leading back to it is not listed again.
    QSet<const CodeTreeNode*> on_path{top.get()};
    add_descendants(top->children, 0, on_path);
}

std::optional<QString> evs_pick_dialog(const PromptSeam& prompts, QWidget* parent, const CodeMap& tree,
                                       const CodeChainFn& chain_codes_fn, const QString& current,
                                       const QString& title, const CodeSortKeyFn& sort_key,
                                       const CodeUsageFn& remember_usage)
{
    EvsPickDialog dialog(tree, chain_codes_fn, current, title, sort_key, parent);
    if (prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    const QString code = dialog.selected_code();
    if (!code.isEmpty() && remember_usage) {
        try {
            remember_usage(code);
        } catch (...) {
            // Counting the use is a convenience; the user's choice must come back all the same.
            log_exception(error_log_file(), QStringLiteral("_remember_standard_code_usage"));
        }
    }
    // An empty string means OK with all lists at "---"; Cancel has already returned no value.
    return code;
}

// A code without "-" comes back whole, and one that starts with "-" gives "", which preselects
// nothing.
QString code_to_preselect(const QString& current)
{
    return current.section(u'-', 0, 0).trimmed();
}

QString code_picker_title(const QString& classification)
{
    return QStringLiteral("Select code (") + classification + QStringLiteral(")");
}

std::optional<QString> pick_evs_class(const PromptSeam& prompts, QWidget* parent,
                                      const CodeSystemState& codes, const QString& classification,
                                      const QString& current, bool allow_freeform,
                                      const CodeUsageFn& remember_usage)
{
    const QString preselect = code_to_preselect(current);
    // Holding codes by reference is enough, because the picker calls the rule only in its
    // constructor, within this call.
    const CodeChainFn chain = [&codes](const QString& code) { return evs_chain_codes(codes, code); };
    const std::optional<QString> picked =
        evs_pick_dialog(prompts, parent, codes._code_tree, chain, preselect,
                        code_picker_title(classification), &standard_code_sort_key, remember_usage);
    if (picked && !picked->isEmpty())
        return picked;
    if (!allow_freeform)
        return std::nullopt;
    // Starts from the same code as the picker, so one the tree does not list can be confirmed
    // unchanged. The typed text is neither looked up in the tree nor passed to remember_usage.
    const std::optional<QString> text =
        prompts.text(parent, QStringLiteral("Code"), QStringLiteral("Enter code manually:"), preselect);
    const QString trimmed = text.value_or(QString()).trimmed();
    if (!text || trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace kelvoran::ui
