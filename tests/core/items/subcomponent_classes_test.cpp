// Classes guessed from sub-component names, classes and codes given to a list of rows, an item's
// class from its structural rows and a wall's thickness from its layers.

#include "kelvoran/items/subcomponent_classes.h"
#include "kelvoran/project/item_record.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvoran::subcomponent_classes {
namespace {

// The names hold letters outside ASCII, such as "Põrand", so the literals must be decoded as
// UTF-8.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Class and code are present even when empty, so the tests cover blank fields rather than missing
// keys.
Json row(const char* name, const char* evs_class = "", const char* evs_code = "")
{
    Json r = Json::object();
    r["name"] = name;
    r["evs_class"] = evs_class;
    r["evs_code"] = evs_code;
    return r;
}

TEST(SubcomponentClassGuess, StepsAndExamples)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    // The order of the steps decides names that fit several. "Kipsplaat" is 565 from the keyword
    // table, though "Gypsum board" reaches the material step and gets 516. "Põrandaküte" contains
    // the floor word but is heating. The same word can also differ by surface: "membrane" is 567
    // on a floor and 487 on a roof.
    const Case cases[] = {
        // The keyword table decides first, in its own order.
        {"Põrand, parkett 14 mm", "566"},
        {"Kipsplaat", "565"},
        {"Betoonplokk 200", "332"},
        {"Katuse roovitus", "486"},
        {"KIPSPLAAT 13", "565"},
        // Heating, whatever floor words it carries.
        {"Põrandaküte PEX 16", "721"},
        {"Floor heating pipe", "721"},
        {"Soojatoru", "721"},
        // Ceilings.
        {"Laepaneel värvitud", "541"},
        {"Laepaneel", "543"},
        {"Lagi krohv", "544"},
        {"Lae kips", "546"},
        {"Ceiling isolation", "547"},
        // Floors, and the floor name that falls through to the materials.
        {"Floor wood", "566"},
        {"Floor tiles gres", "565"},
        {"Floor epoxy", "563"},
        {"Floor screed", "562"},
        {"Floor paint", "561"},
        {"Põrand linoleum", "568"},
        {"Floor membrane", "567"},
        {"Põranda alus, killustik", "231"},
        {"Põranda alus", ""},
        // Roofs.
        {"Roof battens distants", "486"},
        {"Roof xps", "487"},
        {"Roof membrane", "487"},
        {"Roof paroc", "487"},
        {"Roof sheet", "488"},
        // The structural materials, steps 6 to 15.
        {"Seinapaneel", "335"},
        {"Monoliit sein", "332"},
        {"Steel beam", "333"},
        {"Puitpost", "336"},
        {"Liiv", "231"},
        {"XPS 100", "236"},
        {"Gypsum board", "516"},
        {"CW 50", "516"},
        {"Tellis", "324"},
        {"Silikaatplokk", "324"},
        {"Profiil 50", "323"},
        {"Krohv", "328"},
        {"Siding", "328"},
        // Nothing known, and nothing at all.
        {"Something else", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(infer_class_from_name(u(c.name)), u(c.expected)) << c.name;
        // With its class left empty, a row must give the same answer as its bare name.
        EXPECT_EQ(_infer_evs_class_for_subcomponent_v2(row(c.name)), u(c.expected)) << c.name;
    }
    // A row that is not an object, or is null, yields an empty class instead of throwing.
    EXPECT_EQ(_infer_evs_class_for_subcomponent_v2(Json::array({"Tellis"})), QString());
    EXPECT_EQ(_infer_evs_class_for_subcomponent_v2(Json()), QString());
}

TEST(SubcomponentClassAssign, ClassesCodesAndReuse)
{
    std::map<QString, int> counters;
    // A counter per class makes the codes predictable and records which classes were numbered at
    // all.
    const CodeNumbering numbering = [&counters](const QString& cls) {
        return cls + QLatin1Char('-') + QString::number(++counters[cls]);
    };
    // The row that already has a code stands last on purpose: the first rows can reuse 324-9 only
    // if existing codes are collected before any new one is given.
    std::vector<Json> rows = {row("  Tellis "),  row("tellis"),        row("Plokk"),
                              Json("not a row"), row("Unknown layer"), row("Tellis", "324", "324-9")};
    EXPECT_TRUE(_assign_evs_to_subcomponents(rows, QStringLiteral("117"), true, numbering));
    EXPECT_EQ(rows[0]["name"], "Tellis");
    EXPECT_EQ(rows[0]["evs_class"], "324");
    // The code a row of the same name and class already carries is reused, by lower-cased name.
    EXPECT_EQ(rows[0]["evs_code"], "324-9");
    EXPECT_EQ(rows[1]["evs_code"], "324-9");
    // Another name of the same class gets a new code.
    EXPECT_EQ(rows[2]["evs_code"], "324-1");
    // An entry that is not an object is passed over but kept, so the positions of the other rows
    // do not shift.
    EXPECT_EQ(rows[3], Json("not a row"));
    // No guess: the item's class.
    EXPECT_EQ(rows[4]["evs_class"], "117");
    EXPECT_EQ(rows[4]["evs_code"], "117-1");
    // The map gains an entry only when numbering is called, so two entries mean that just 324 and
    // 117 were numbered.
    EXPECT_EQ(counters.size(), 2u);

    // Nothing left to do changes nothing.
    EXPECT_FALSE(_assign_evs_to_subcomponents(rows, QStringLiteral("117"), true, numbering));

    // Numbering off fills classes only; two rows of one new name share the first code numbered.
    std::vector<Json> fresh = {row("Tellis"), row("Tellis"), row("Plokk")};
    // Filling in classes alone counts as a change, so the result is true even though the codes
    // stay empty.
    EXPECT_TRUE(_assign_evs_to_subcomponents(fresh, QString(), false, numbering));
    EXPECT_EQ(fresh[0]["evs_class"], "324");
    EXPECT_EQ(fresh[0]["evs_code"], "");
    EXPECT_TRUE(_assign_evs_to_subcomponents(fresh, QString(), true, numbering));
    // The codes are compared with each other rather than with fixed text, since the counters carry
    // on from the first list.
    EXPECT_EQ(fresh[0]["evs_code"], fresh[1]["evs_code"]);
    EXPECT_NE(fresh[0]["evs_code"], fresh[2]["evs_code"]);
}

Item item_with(const char* type, std::vector<Json> subs, const char* evs_class = "")
{
    Item item;
    item.typ = QString::fromLatin1(type);
    item.evs_class = QString::fromLatin1(evs_class);
    item.subcomponents = std::move(subs);
    return item;
}

TEST(SubcomponentClassItem, StructuralPreferencesAndFrequency)
{
    struct Case
    {
        std::vector<const char*> classes;
        const char* expected; // "" for none
    };
    // Preference comes before frequency: one 324 beats three 516. Where no preference applies, the
    // most frequent class wins, so two 332 beat one 336, and a tie goes to the one met first.
    // Finish classes such as 531 and 541 do not count, and " 336 " is trimmed before it is
    // compared.
    const std::vector<Case> cases = {
        {{"516", "324", "516", "516"}, "324"}, {{"516", "323"}, "516"}, {{"311", "315"}, "315"},
        {{"336", "332", "332"}, "332"},        {{"336", "332"}, "336"}, {{"531", "541", ""}, ""},
        {{"541", "336", " 336 "}, "336"},
    };
    for (const Case& c : cases) {
        std::vector<Json> rows;
        for (const char* cls : c.classes)
            rows.push_back(row("x", cls));
        const auto chosen = structural_class_of(rows);
        EXPECT_EQ(chosen.value_or(QStringLiteral("")), u(c.expected)) << c.classes.size();
    }

    // Counts the calls, because a code drawn for an unchanged item would use up a number for
    // nothing.
    int numbered = 0;
    const CodeNumbering code = [&numbered](const QString& cls) {
        ++numbered;
        return cls + QStringLiteral("0000001");
    };
    Item wall =
        item_with("Wall", {row("a", "324"), row("b", "516"), row("c", "516"), row("d", "516")}, "516");
    EXPECT_TRUE(_auto_set_item_evs_from_subs(wall, code));
    EXPECT_EQ(wall.evs_class, "324");
    EXPECT_EQ(wall.evs_code, "3240000001");
    // The same class again numbers nothing.
    EXPECT_FALSE(_auto_set_item_evs_from_subs(wall, code));
    EXPECT_EQ(numbered, 1);

    // With finish rows alone there is no structural class, so the item keeps the class it had.
    Item finishes = item_with("Area", {row("a", "531"), row("b", "541")}, "117");
    EXPECT_FALSE(_auto_set_item_evs_from_subs(finishes, code));
    EXPECT_EQ(finishes.evs_class, "117");
    Item empty = item_with("Area", {}, "117");
    EXPECT_FALSE(_auto_set_item_evs_from_subs(empty, code));
}

TEST(SubcomponentClassThickness, LayersAndUnits)
{
    // A null argument leaves its key out altogether, so a case can tell a missing thickness from a
    // bad one. The second value goes into the nested "parameters" object.
    auto layer = [](const char* name, const char* cls, Json thickness = Json(), Json param = Json()) {
        Json r = row(name, cls);
        if (!thickness.is_null())
            r["thickness"] = thickness;
        if (!param.is_null())
            r["parameters"] = Json{{"thickness", param}};
        return r;
    };
    struct Case
    {
        const char* what;
        std::vector<Json> layers;
        double expected; // 0 for none
    };
    // Layers of a heavy class are summed and the others ignored if there are any: 200 mm of block
    // with 20 mm of lining gives 0.2, not 0.22. The class is matched by its beginning, so 3241
    // counts as heavy and 13 + 100 mm gives 0.113. A stored 2.5 is read as metres, but 25 as
    // millimetres. In "100, 200 mm" the comma separates two numbers and the one before "mm" is
    // used, while in "0,2 mm" it is a decimal sign.
    const std::vector<Case> cases = {
        {"heavy wins", {layer("Plokk 200 mm", "324"), layer("Puitvooder 20 mm", "")}, 0.2},
        {"light sum", {layer("Puitvooder 20 mm", "")}, 0.02},
        {"light words skipped", {layer("Puitvooder 20 mm", ""), layer("Kipsplaat 13 mm", "")}, 0.02},
        {"light word alone", {layer("Kipsplaat 13 mm", "")}, 0.0},
        // A heavy class's layer counts even with a light word.
        {"heavy with light word", {layer("Kips 13 mm", "3241"), layer("Vill 100 mm", "332")}, 0.113},
        {"stored metres", {layer("x", "324", 2.5)}, 2.5},
        {"stored millimetres", {layer("x", "324", 25)}, 0.025},
        {"parameter", {layer("x", "324", Json(), 150)}, 0.15},
        {"stored beats name", {layer("Plokk 300 mm", "324", 0.2)}, 0.2},
        // The number before mm is millimetres even when small.
        {"small mm", {layer("Puitvooder 20 mm", ""), layer("Aurutõke 0.2 mm", "")}, 0.0202},
        {"decimal comma", {layer("Puitvooder 20 mm", ""), layer("Aurutõke 0,2 mm", "")}, 0.0202},
        {"list comma", {layer("Plokk 100, 200 mm", "324")}, 0.2},
        {"not a number", {layer("x", "324", "abc"), layer("Plokk 100 mm", "")}, 0.1},
        {"negative", {layer("x", "324", -20)}, 0.0},
        {"huge name", {layer("Plokk 1e400 mm", "324")}, 0.4},
        {"none", {layer("x", "324")}, 0.0},
    };
    for (const Case& c : cases) {
        Item wall = item_with("Wall", c.layers);
        // Starting from zero lets the cases without a result show that nothing was written.
        wall.thickness = 0.0;
        const auto thickness = wall_thickness_from_layers(wall);
        EXPECT_NEAR(thickness.value_or(0.0), c.expected, 1e-9) << c.what;
        // The return value reports a stored change, which here means that a thickness above zero
        // was found.
        EXPECT_EQ(_auto_update_wall_thickness_from_subs(wall), c.expected > 0.0) << c.what;
        EXPECT_NEAR(wall.thickness, c.expected, 1e-9) << c.what;
    }
    // Only walls, and only a real change is stored.
    Item area = item_with("Area", {row("Plokk 200 mm", "324")});
    EXPECT_FALSE(_auto_update_wall_thickness_from_subs(area));
    EXPECT_EQ(area.thickness, 0.0);
    Item wall = item_with("Wall", {row("Plokk 200 mm", "324")});
    // This differs from the computed 0.2 by one ten-millionth, which counts as equal. The exact
    // comparison below proves that the old value was not overwritten.
    wall.thickness = 0.2000001;
    EXPECT_FALSE(_auto_update_wall_thickness_from_subs(wall));
    EXPECT_EQ(wall.thickness, 0.2000001);
}

TEST(SubcomponentClassFinish, TheTwentyFiveFinishClasses)
{
    int finishes = 0;
    // Tries all the three-digit classes, so adding or removing a finish class changes the total
    // and fails the test.
    for (int cls = 100; cls < 1000; ++cls)
        finishes += is_finish_class(QString::number(cls)) ? 1 : 0;
    EXPECT_EQ(finishes, 25);
    // The class is trimmed before the lookup. The next number, 567, is not a finish, so a plain
    // range check would not do.
    EXPECT_TRUE(is_finish_class(QStringLiteral(" 566 ")));
    EXPECT_FALSE(is_finish_class(QStringLiteral("567")));
}

} // namespace
} // namespace kelvoran::subcomponent_classes
