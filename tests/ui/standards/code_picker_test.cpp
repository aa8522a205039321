// The code picker under the offscreen platform: where a current code places the three lists, how
// the lists follow the user's choice, and what the modal picker and its wrapper return.

#include "kelvoran/ui/standards/evs_utils.h"

#include "kelvoran/codes/code_system.h"
#include "kelvoran/codes/evs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

using namespace kelvoran;
using kelvoran::ui::EvsPickDialog;

namespace {

std::string code_of(const QComboBox* combo)
{
    return combo->currentData().toString().toStdString();
}

std::string texts_of(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts.join(u'|').toStdString();
}

CodeTreePair rows_tree(const std::vector<CodeRow>& rows)
{
    return build_tree_from_rows(rows);
}

// Runs act on the next modal dialog of type W once its event loop runs. Until it shows, the check is
// repeated on later passes of the event loop; a dialog of another type is rejected so that a wrong
// flow ends the test instead of hanging it.
template <typename W> void when_modal(std::function<void(W*)> act, int passes_left = 100)
{
    QTimer::singleShot(0, qApp, [act, passes_left] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<W*>(modal);
        if (dialog && dialog->isVisible()) {
            act(dialog);
        } else if (passes_left > 0) {
            when_modal<W>(act, passes_left - 1);
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            ADD_FAILURE() << "unexpected dialog " << other->windowTitle().toStdString();
            other->reject();
        } else {
            ADD_FAILURE() << "no modal dialog";
        }
    });
}

} // namespace

TEST(CodePicker, CurrentCodeIsPlacedAtTheDeepestListedLevelOfItsChain)
{
    const CodeTreePair evs = build_evs_tree();
    const ui::CodeChainFn chain = [&evs](const QString& code) { return evs_chain_codes(code, evs.lookup); };
    struct Case
    {
        const char* current;
        const char* group;
        const char* subgroup;
        const char* klass;
    };
    const std::vector<Case> cases = {
        {"332", "3", "33", "332"},
        // The class list does not hold the item code itself, but its class 117.
        {"1170000001", "1", "11", "117"},
        // A sub-group: its classes are listed, none chosen.
        {"33", "3", "33", ""},
        {"3", "3", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        EvsPickDialog dialog(evs.tree, chain, QString::fromLatin1(c.current));
        EXPECT_EQ(code_of(dialog.group_combo()), c.group);
        EXPECT_EQ(code_of(dialog.subgroup_combo()), c.subgroup);
        EXPECT_EQ(code_of(dialog.class_combo()), c.klass);
        const std::string deepest = *c.klass ? c.klass : (*c.subgroup ? c.subgroup : c.group);
        EXPECT_EQ(dialog.selected_code().toStdString(), deepest);
    }
    EvsPickDialog sub_group(evs.tree, chain, QStringLiteral("33"));
    EXPECT_EQ(sub_group.class_combo()->itemText(0), "---");
    EXPECT_EQ(sub_group.class_combo()->itemData(1).toString(), "332");
    EXPECT_EQ(sub_group.windowTitle(), "Select code");

    EvsPickDialog empty(CodeMap{}, chain, QStringLiteral("332"));
    for (const QComboBox* combo : {empty.group_combo(), empty.subgroup_combo(), empty.class_combo()})
        EXPECT_EQ(texts_of(combo), "---");
}

TEST(CodePicker, ListsFollowTheChoiceInNaturalOrderWithIndentedDescendants)
{
    // Rows given out of natural order and with an order field that the picker ignores.
    const CodeTreePair tree = rows_tree({{"G", "Ground", "", ""},
                                         {"G.10", "Ten", "G", "1"},
                                         {"G.9", "Nine", "G", "2"},
                                         {"G.9.1", "Nine one", "G.9", ""},
                                         {"G.2", "", "G", "3"},
                                         {"A", "Air", "", ""}});
    const ui::CodeChainFn chain = [](const QString& code) { return generic_chain_codes(code, u'.'); };
    EvsPickDialog dialog(tree.tree, chain);
    EXPECT_EQ(texts_of(dialog.group_combo()), "---|A - Air|G - Ground");
    EXPECT_EQ(texts_of(dialog.class_combo()), "---");

    dialog.group_combo()->setCurrentIndex(dialog.group_combo()->findData(QStringLiteral("G")));
    EXPECT_EQ(texts_of(dialog.subgroup_combo()), "---|G.2 - |G.9 - Nine|G.10 - Ten");
    EXPECT_EQ(texts_of(dialog.class_combo()), "---|G.2 - |G.9 - Nine|  G.9.1 - Nine one|G.10 - Ten");
    EXPECT_EQ(dialog.selected_code(), "G");

    dialog.subgroup_combo()->setCurrentIndex(dialog.subgroup_combo()->findData(QStringLiteral("G.9")));
    EXPECT_EQ(texts_of(dialog.class_combo()), "---|G.9.1 - Nine one");
    dialog.class_combo()->setCurrentIndex(1);
    EXPECT_EQ(dialog.selected_code(), "G.9.1");

    // A new group clears what was chosen below it.
    dialog.group_combo()->setCurrentIndex(dialog.group_combo()->findData(QStringLiteral("A")));
    EXPECT_EQ(texts_of(dialog.subgroup_combo()), "---");
    EXPECT_EQ(dialog.selected_code(), "A");
}

TEST(CodePicker, WrapperReturnsThePickRecordsItsUseAndOffersFreeText)
{
    CodeSystemState codes;
    const CodeTreePair uniclass = rows_tree({{"Ss", "Systems", "", ""},
                                             {"Ss_20", "Structural", "Ss", ""},
                                             {"Ss_20_10", "Framing", "Ss_20", ""},
                                             {"Ss_20_10_30", "Beams", "Ss_20_10", ""},
                                             {"Ss_25", "Walls", "Ss", ""}});
    codes._code_tree = uniclass.tree;
    codes._code_lookup = uniclass.lookup;
    codes._code_rule = CodeRule::Underscore;
    QStringList used;
    const ui::CodeUsageFn remember = [&used](const QString& code) { used.append(code); };

    // A numbered code reopens at its class; OK returns it and records one use.
    std::string title;
    when_modal<EvsPickDialog>([&title](EvsPickDialog* dialog) {
        title = dialog->windowTitle().toStdString();
        EXPECT_EQ(code_of(dialog->group_combo()), "Ss");
        EXPECT_EQ(code_of(dialog->subgroup_combo()), "Ss_20");
        EXPECT_EQ(code_of(dialog->class_combo()), "Ss_20_10");
        dialog->accept();
    });
    EXPECT_EQ(ui::pick_evs_class(ui::dialog_prompt_seam(), nullptr, codes, QStringLiteral("UNICLASS"),
                                 QStringLiteral(" Ss_20_10-4 "), false, remember),
              std::optional<QString>(QStringLiteral("Ss_20_10")));
    EXPECT_EQ(title, "Select code (UNICLASS)");
    EXPECT_EQ(used, QStringList{QStringLiteral("Ss_20_10")});

    // Nothing chosen and free text allowed: the typed code, trimmed, is returned and not counted.
    std::string preset;
    when_modal<EvsPickDialog>([&preset](EvsPickDialog* dialog) {
        dialog->group_combo()->setCurrentIndex(0);
        when_modal<QInputDialog>([&preset](QInputDialog* input) {
            preset = input->textValue().toStdString();
            EXPECT_EQ(input->labelText(), "Enter code manually:");
            input->setTextValue(QStringLiteral("  Q-7 "));
            input->accept();
        });
        dialog->accept();
    });
    EXPECT_EQ(ui::pick_evs_class(ui::dialog_prompt_seam(), nullptr, codes, QString(),
                                 QStringLiteral("Xx_1-2"), true, remember),
              std::optional<QString>(QStringLiteral("Q-7")));
    EXPECT_EQ(preset, "Xx_1");
    EXPECT_EQ(used.size(), 1);

    // Cancel without free text gives no value.
    when_modal<EvsPickDialog>([](EvsPickDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(ui::pick_evs_class(ui::dialog_prompt_seam(), nullptr, codes, QString(), QStringLiteral("Ss"),
                                 false, remember),
              std::nullopt);
    EXPECT_EQ(used.size(), 1);
}
