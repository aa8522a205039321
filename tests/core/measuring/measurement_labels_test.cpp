/*
 * Checks which measurements get a label, what it says and how it is styled. should_build_label
 * decides from a policy, which describes mode and page, and a subject, which describes one
 * measurement; other functions normalise the mode, choose the tool key and compose the texts.
 * Styles arrive as loose JSON, go through normalize_label_style and are then read into a typed
 * LabelStyle. Unusable modes and style entries are replaced, not reported.
 */
#include "kelvoran/measuring/measurement_labels.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvoran {
namespace {

namespace ml = measurement_labels;

TEST(MeasurementLabels, PolicyByModeFocusLimitAndSelection)
{
    struct Case
    {
        const char* what;
        const char* mode;
        std::set<QString> tools;
        std::set<int> focus;
        bool heavy;
        bool suppress;
        int item;
        bool hidden;
        bool selected;
        const char* tool_key;
        bool built;
    };
    // Being selected brings a label back on a heavy page, with mode off and under suppression. A
    // heavy page narrows mode all to the items in focus, yet tools mode still labels a chosen tool
    // there, and focus on item 1 does not help a tool that was not chosen. Focus mode with an
    // empty focus set builds nothing; it does not fall back to all.
    const std::vector<Case> cases = {
        {"all", "all", {}, {}, false, false, 1, false, false, "Area", true},
        {"all on a heavy page without focus", "all", {}, {}, true, false, 1, false, false, "Area", false},
        {"all on a heavy page, item in focus", "all", {}, {5}, true, false, 5, false, false, "Area", true},
        {"heavy page, selected elsewhere", "all", {}, {5}, true, false, 1, false, true, "Area", true},
        {"off", "off", {}, {}, false, false, 1, false, false, "Area", false},
        {"off but in vertex edit", "off", {}, {}, false, false, 1, false, true, "Area", true},
        {"focus without focus", "focus", {}, {}, false, false, 3, false, false, "Area", false},
        {"focus on the drawing item", "focus", {}, {3}, false, false, 3, false, false, "Area", true},
        {"tools chosen",
         "tools",
         {QStringLiteral("Window")},
         {},
         true,
         false,
         1,
         false,
         false,
         "Window",
         true},
        {"tools not chosen",
         "tools",
         {QStringLiteral("Window")},
         {1},
         false,
         false,
         1,
         false,
         false,
         "Door",
         false},
        {"hidden item", "all", {}, {}, false, false, 1, true, false, "Area", false},
        {"suppressed", "all", {}, {}, false, true, 1, false, false, "Area", false},
        {"suppressed but selected", "all", {}, {}, false, true, 1, false, true, "Area", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ml::LabelPolicy policy;
        policy.mode = QString::fromLatin1(c.mode);
        policy.tools = c.tools;
        policy.focus_items = c.focus;
        policy.heavy_page = c.heavy;
        policy.suppress_labels = c.suppress;
        ml::LabelSubject subject{c.item, c.hidden, c.selected, QString::fromLatin1(c.tool_key)};
        EXPECT_EQ(ml::should_build_label(policy, subject), c.built);
    }
    // The limit: 300 drawable measurements are not heavy, 301 are.
    EXPECT_FALSE(300 > ml::effective_label_limit(0));
    // A setting of 0 does not mean a page without labels: its effective limit is at least 300. The
    // comparison is strict, so a page exactly at the limit is not yet heavy.
    EXPECT_TRUE(301 > ml::effective_label_limit(300));
}

TEST(MeasurementLabels, ToolKeysModesAndTexts)
{
    Item count;
    count.typ = QStringLiteral("Count");
    Measurement m;
    m.typ = QStringLiteral("Count");
    // The opening kind is trimmed, matched without regard to case and returned in one fixed
    // spelling. An unknown kind falls back to the type Count, and with no kind, type or item the
    // key is Other.
    m.opening_kind = QStringLiteral(" Window ");
    EXPECT_EQ(ml::measurement_label_tool_key(m, &count), QStringLiteral("Window"));
    m.opening_kind = QStringLiteral("DOOR");
    EXPECT_EQ(ml::measurement_label_tool_key(m, &count), QStringLiteral("Door"));
    m.opening_kind = QStringLiteral("hatch");
    EXPECT_EQ(ml::measurement_label_tool_key(m, &count), QStringLiteral("Count"));
    m.typ.clear();
    m.opening_kind.clear();
    EXPECT_EQ(ml::measurement_label_tool_key(m, nullptr), QStringLiteral("Other"));

    // Modes, unlike opening kinds, are matched by exact case: FOCUS in capitals is no known mode
    // and becomes all.
    EXPECT_EQ(ml::normalize_label_mode(QStringLiteral("FOCUS")), QStringLiteral("all"));
    EXPECT_EQ(ml::normalize_label_mode(QStringLiteral("tools")), QStringLiteral("tools"));
    const std::set<QString> two = {QStringLiteral("Window"), QStringLiteral("Area")};
    EXPECT_EQ(ml::label_button_text(QStringLiteral("tools"), two), QStringLiteral("Labels: Tools (2)"));
    EXPECT_EQ(ml::label_button_text(QStringLiteral("bogus"), two), QStringLiteral("Labels: All"));
    // std::set keeps its entries sorted, so Area comes before Window whatever order they were
    // chosen in.
    EXPECT_EQ(ml::label_mode_status_text(QStringLiteral("tools"), two),
              QStringLiteral("Measurement labels: tools (Area, Window)."));
    EXPECT_EQ(ml::label_mode_status_text(QStringLiteral("tools"), {}),
              QStringLiteral("Measurement labels: tools (none)."));

    // Count labels: opening-like items by name, a reveal sub-component adds its mark.
    Item window;
    window.name = QStringLiteral("A1 window");
    window.typ = QStringLiteral("Count");
    window.unit = QStringLiteral("pcs");
    EXPECT_EQ(ml::count_label_text(window, 4.0), QStringLiteral("A1 window"));
    // The copy keeps type and unit, so the new name alone takes the item out of the opening-like
    // ones and brings the count back. The sub-component adds the reveal mark without making the
    // whole item an opening.
    Item plug = window;
    plug.name = QStringLiteral("Plug");
    plug.subcomponents = {Json::object({{"name", "Window PALE board"}})};
    EXPECT_EQ(ml::count_label_text(plug, 4.0), QStringLiteral("Plug - 4 pcs (reveal)"));

    // The fallback text and the anchor of a two-point area.
    Item hall;
    hall.name = QStringLiteral("Hall");
    hall.typ = QStringLiteral("Area");
    hall.unit = QStringLiteral("m²");
    Measurement two_points;
    two_points.typ = QStringLiteral("Area");
    two_points.points = {{0, 0}, {10, 0}};
    // NaN has to be written as 0.00 and must not reach the text as nan.
    two_points.value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(
        ml::fallback_measurement_label_text(two_points, hall, {QStringLiteral("metric"), two_points.value}),
        QStringLiteral("Hall - 0.00 m²"));
    const std::optional<Point> anchor = ml::measurement_label_anchor(two_points, &hall);
    // Stops the test before an empty optional is read. The anchor is expected at x = 10, not
    // halfway between the points at 5.
    ASSERT_TRUE(anchor);
    EXPECT_DOUBLE_EQ(anchor->x, 10.0);
}

TEST(MeasurementLabels, DisplayableTextsKeepLinesAndDropControls)
{
    struct Case
    {
        const char* name;
        QString text;
        QString shown;
    };
    const QString eight = QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8");
    // Each control character becomes one blank: the three after Bell give three, with no merging.
    // Past eight lines the ellipsis follows the 8 directly and opens no ninth line.
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("Wall - 2.00 m"), QStringLiteral("Wall - 2.00 m")},
        {"a line break stays", QStringLiteral("Wall\nGross 4.00 m\u00b2"),
         QStringLiteral("Wall\nGross 4.00 m\u00b2")},
        {"controls become blanks", QStringLiteral("Bell\a\x01\tpush\rbutton"),
         QStringLiteral("Bell   push button")},
        {"right to left kept", QString::fromUtf8("\xd7\xa9\xd7\xa7\xd7\xa2 \u202e1"),
         QString::fromUtf8("\xd7\xa9\xd7\xa7\xd7\xa2 \u202e1")},
        {"eight lines whole", eight, eight},
        {"past eight lines an ellipsis", eight + QStringLiteral("\n9\n10"), eight + QChar(0x2026)},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ml::displayable_label_text(c.text), c.shown) << c.name;
    EXPECT_EQ(ml::displayable_label_text(QString(1000, QLatin1Char('W'))).size(), 1000)
        << "cut by the drawing's font";
}

TEST(MeasurementLabels, StyleNormalisation)
{
    const Json defaults = ml::default_label_style();
    // A style that is no object, here an array and a plain text, yields the complete defaults.
    EXPECT_EQ(ml::normalize_label_style(Json::array()), defaults);
    EXPECT_EQ(ml::normalize_label_style(Json("text")), defaults);

    struct Case
    {
        const char* key;
        Json given;
        Json stored;
    };
    // Numbers are clamped, 60 to 48 and 300 to 255, and numeric text is parsed, with 12.7 cut to
    // 12. An empty text counts as 0 for opacity and border width, while unreadable input such as
    // an object or x takes the fallback of its key. Infinity also takes the fallback, 0.6, and not
    // the maximum of 8. Switches go by truth value: yes is true, 0 is false.
    const std::vector<Case> cases = {
        {"default_size", 60, 48},
        {"default_size", 0, 9},
        {"default_size", "", 9},
        {"default_size", "12.7", 12},
        {"default_size", "abc", 9},
        {"default_size", std::numeric_limits<double>::quiet_NaN(), 9},
        {"background_opacity", "", 0},
        {"background_opacity", 300, 255},
        {"background_opacity", Json::object(), 220},
        {"border_opacity", -5, 0},
        {"border_width", 12.0, 8.0},
        {"border_width", std::numeric_limits<double>::infinity(), 0.6},
        {"border_width", "", 0.0},
        {"padding", 30, 20},
        {"padding", "x", 2},
        {"text_color", "red", "#ff0000"},
        {"text_color", "#ABC", "#aabbcc"},
        {"text_color", "not a colour", "#000000"},
        {"border_color", 12, "#1e1e1e"},
        {"font_family", "", "Segoe UI"},
        {"bold", "yes", true},
        {"use_item_size", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.given.dump());
        const Json out = ml::normalize_label_style(Json::object({{c.key, c.given}}));
        EXPECT_EQ(out[c.key], c.stored);
    }
    // Unknown keys ride along; the typed style reads the normalised values.
    const Json kept = ml::normalize_label_style(Json::object({{"shadow", "soft"}, {"padding", 4}}));
    EXPECT_EQ(kept["shadow"], "soft");
    EXPECT_EQ(ml::label_style_from_json(kept).padding, 4);
    // The size a label is drawn with.
    ml::LabelStyle style;
    // A fresh style has use_item_size on, so the item's 14 wins and 9 serves when the item gives
    // no size. With the switch off, 11 applies although the item has one.
    EXPECT_EQ(ml::label_point_size(style, 14), 14);
    EXPECT_EQ(ml::label_point_size(style, std::nullopt), 9);
    style.use_item_size = false;
    style.default_size = 11;
    EXPECT_EQ(ml::label_point_size(style, 14), 11);
}

} // namespace
} // namespace kelvoran
