// The window's code numbering on the real window: the sub-component code format chosen in the
// Budget tab's combo box, and the numbering operations over the window's items and counters.

#include "kelvoran/codes/code_format.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

namespace kelvoran::ui {
namespace {

// The window is built but not shown: the tests drive its combo box and sections directly and pass
// the window to the code_controller functions. Whether _autosave_timer runs stands for "an
// autosave was asked for".
class CodeControllerWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        // The hook does nothing here, so a timer that fires during a test saves nothing through
        // it.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
    }

    // The name repeats the code, and the type is Area throughout; class and code are what the
    // numbering tests vary.
    static Item item_with_code(const QString& cls, const QString& code)
    {
        Item item;
        item.name = code;
        item.typ = QStringLiteral("Area");
        item.evs_class = cls;
        item.evs_code = code;
        return item;
    }

    // Declared before win and so destroyed after it: the temporary home is still there while the
    // window closes.
    kelvoran::testing::TempHome home;
    std::unique_ptr<KelvoranQt> win;
};

TEST_F(CodeControllerWindow, EachFormatChosenInTheComboGivesTheNextSubComponentCodes)
{
    QComboBox* combo = win->cb_sublayer_code_format;
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isEnabled());
    // The chosen format shapes sub-component codes under EVS; the end of this test shows it has no
    // effect under UNICLASS.
    win->standard_section().classification = QStringLiteral("EVS");

    struct Case
    {
        const char* format;
        const char* first;
        const char* second;
    };
    // Entry 0 is the format the window starts with, so it is chosen last, after another one.
    const Case cases[] = {
        {"append", "1171", "1172"},        {"hyphen", "117-1", "117-2"},
        {"dot", "117.1", "117.2"},         {"slash", "117/1", "117/2"},
        {"hyphen3", "117-001", "117-002"}, {"zeros7", "1170000001", "1170000002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Flag and timer are cleared each round, so the checks after the choice prove that this
        // choice set them and not the one before.
        win->session_section()._has_unsaved_changes = false;
        win->_autosave_timer->stop();
        // The lookup goes by the entry's data, not its label. findData gives -1 for an unknown
        // name, and setCurrentIndex(-1) would empty the box instead of failing.
        const int index = combo->findData(QString::fromLatin1(c.format));
        ASSERT_GE(index, 0);
        // Qt sends currentIndexChanged when the index really moves; choosing the entry already
        // shown would not run the handler and the flag would stay false.
        combo->setCurrentIndex(index);
        EXPECT_EQ(win->standard_section().sublayer_code_format, QString::fromLatin1(c.format));
        EXPECT_TRUE(win->session_section()._has_unsaved_changes);
        EXPECT_TRUE(win->_autosave_timer->isActive());

        // Empty counters let every format start from 1; without this "hyphen" would carry on from
        // "append" with 117-3.
        win->standard_section().sub_evs_code_counters = Json::object();
        EXPECT_EQ(code_controller::assign_sub_evs_code(*win, QStringLiteral("117")), c.first);
        // The class is trimmed before counting: " 117 " takes number 2 of "117" instead of opening
        // a counter of its own.
        EXPECT_EQ(code_controller::assign_sub_evs_code(*win, QStringLiteral(" 117 ")), c.second);
        EXPECT_EQ(code_counter_value(win->standard_section().sub_evs_code_counters, QStringLiteral("117")),
                  2);
        // Item codes keep their own 7-digit form whatever the sub-component format.
        win->standard_section().evs_code_counters = Json::object();
        EXPECT_EQ(code_controller::assign_evs_code(*win, QStringLiteral("117")), "1170000001");
    }

    // Other standards number class, "-", number, whatever the format.
    win->standard_section().classification = QStringLiteral("UNICLASS");
    // With "dot" chosen, a format that still applied would give Ss_20.1; the expected code is
    // Ss_20-1.
    combo->setCurrentIndex(combo->findData(QStringLiteral("dot")));
    win->standard_section().sub_evs_code_counters = Json::object();
    win->standard_section().evs_code_counters = Json::object();
    EXPECT_EQ(code_controller::assign_sub_evs_code(*win, QStringLiteral("Ss_20")), "Ss_20-1");
    // Items and sub-components count apart: the item gets number 1 although a sub-component of
    // Ss_20 has just taken its own 1.
    EXPECT_EQ(code_controller::assign_evs_code(*win, QStringLiteral("Ss_20")), "Ss_20-1");
    EXPECT_EQ(code_controller::assign_evs_code(*win, QStringLiteral("Ss_20")), "Ss_20-2");
    // An empty class counts nothing.
    EXPECT_EQ(code_controller::assign_sub_evs_code(*win, QStringLiteral("  ")), "");
    EXPECT_EQ(code_controller::assign_evs_code(*win, QString()), "");
    // The one key is Ss_20; the call with the empty class left no counter behind.
    EXPECT_EQ(win->standard_section().evs_code_counters.size(), 1u);
}

TEST_F(CodeControllerWindow, SettingTheFormatShowsItAndTheSameFormatDoesNothing)
{
    QComboBox* combo = win->cb_sublayer_code_format;
    QSignalSpy changed(combo, &QComboBox::currentIndexChanged);

    // The spaces show that the name is trimmed before it is looked up.
    code_controller::set_sublayer_code_format(*win, QStringLiteral(" hyphen3 "));
    EXPECT_EQ(win->standard_section().sublayer_code_format, "hyphen3");
    EXPECT_EQ(combo->currentData().toString(), "hyphen3");
    // The box was set with its signals blocked: no second round through the handler.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(win->_autosave_timer->isActive());

    // Cleared again so that the next two steps, the same format by call and the same entry in the
    // box, can be seen to leave both untouched.
    win->session_section()._has_unsaved_changes = false;
    win->_autosave_timer->stop();
    code_controller::set_sublayer_code_format(*win, QStringLiteral("hyphen3"));
    combo->setCurrentIndex(combo->findData(QStringLiteral("hyphen3")));
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);
    EXPECT_FALSE(win->_autosave_timer->isActive());

    // A name that is no format falls back to the default.
    code_controller::set_sublayer_code_format(*win, QStringLiteral("Dot"));
    // Format names are case-sensitive: "Dot" is not "dot", so both the setting and the box go to
    // zeros7.
    EXPECT_EQ(win->standard_section().sublayer_code_format, "zeros7");
    EXPECT_EQ(combo->currentData().toString(), "zeros7");
}

TEST_F(CodeControllerWindow, CounterRebuildsRenumberTheWindowsItemsUnderStandardsOtherThanEvs)
{
    Item first = item_with_code(QStringLiteral("X"), QStringLiteral("X-7"));
    // A sub-component with a bare code and no class: the rebuild takes 523 as the class and
    // numbers it, giving 523-1.
    first.subcomponents = {Json{{"name", "Plaat"}, {"evs_class", ""}, {"evs_code", "523"}}};
    win->takeoff_section().items = {first, item_with_code(QStringLiteral("X"), QStringLiteral("X-3"))};
    win->standard_section().classification = QStringLiteral("UNIFORMAT2");

    // Besides counting, this call rewrites the codes. List order decides, not the old numbers: X-7
    // stands first and becomes X-1, X-3 becomes X-2, and the counter ends at 2, the last number
    // given.
    code_controller::rebuild_evs_counters(*win);
    EXPECT_EQ(win->takeoff_section().items[0].evs_code, "X-1");
    EXPECT_EQ(win->takeoff_section().items[1].evs_code, "X-2");
    EXPECT_EQ(code_counter_value(win->standard_section().evs_code_counters, QStringLiteral("X")), 2);
    EXPECT_EQ(win->takeoff_section().items[0].subcomponents[0]["evs_class"], "523");
    EXPECT_EQ(win->takeoff_section().items[0].subcomponents[0]["evs_code"], "523-1");
    // The sub-component counters have a rebuild of their own; it reads the 1 from the code 523-1
    // written above.
    code_controller::rebuild_sub_evs_counters(*win);
    EXPECT_EQ(code_counter_value(win->standard_section().sub_evs_code_counters, QStringLiteral("523")), 1);
    // A second run changes nothing.
    EXPECT_FALSE(code_controller::normalize_codes_non_evs(*win));

    // Under EVS the codes stay and the counters are the highest numbers found.
    win->takeoff_section().items = {item_with_code(QStringLiteral("117"), QStringLiteral("1170000004")),
                                    item_with_code(QStringLiteral("117"), QStringLiteral("117-002"))};
    win->standard_section().classification = QStringLiteral("EVS");
    EXPECT_FALSE(code_controller::normalize_codes_non_evs(*win));
    code_controller::rebuild_evs_counters(*win);
    EXPECT_EQ(win->takeoff_section().items[0].evs_code, "1170000004");
    EXPECT_EQ(code_counter_value(win->standard_section().evs_code_counters, QStringLiteral("117")), 4);
    // The next code follows the highest number, 4 + 1, so it cannot repeat an existing code.
    EXPECT_EQ(code_controller::assign_evs_code(*win, QStringLiteral("117")), "1170000005");
}

} // namespace
} // namespace kelvoran::ui
