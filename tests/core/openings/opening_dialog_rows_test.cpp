// The add-opening form's rules without the form: sizes per shape, the rows its table starts with,
// the role a row plays, overrides laid over rows, presets, and the preset file that cannot be
// written.

#include "kelvoran/base/config.h"
#include "kelvoran/codes/code_memory.h"
#include "kelvoran/openings/opening_dialog_rows.h"
#include "kelvoran/project/project_state.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace kelvoran {
namespace {

using kelvoran::testing::TempHome;

// The table runs the size rules shape by shape. It includes sizes that contradict each other,
// because those cases show which of the four typed numbers wins.
TEST(OpeningDialogSizes, EachShapeReturnsItsSizes)
{
    // The four values after the shape go to opening_dialog_sizes in that order. The five after
    // them are the sizes expected back. All are plain doubles, so a swapped column would still
    // build and only show up as a failed case.
    struct Case
    {
        const char* shape;
        double w, h, s, a;
        double width, height, straight, arch, diameter;
    };
    // A rectangle ignores the typed straight and arch heights: 0.7 and 0.3 go in, while the full
    // height 1.4 and 0 come out. For arches a given straight part outranks the height: with 1.8
    // straight and 0.3 arch the typed 2.2 becomes 1.8 + 0.3 = 2.1. Only when the straight part is
    // 0 is the height kept and split, as in 2.2 - 0.3 = 1.9.
    const Case cases[] = {
        {"rectangle", 1.2, 1.4, 0.7, 0.3, 1.2, 1.4, 1.4, 0.0, 0.0},
        // The width field is the diameter; the height field has no say.
        {"round", 1.2, 2.0, 0.0, 0.0, 1.2, 1.2, 0.0, 0.0, 1.2},
        {"half_arch_top", 1.0, 2.0, 1.5, 0.0, 1.0, 2.0, 1.5, 0.5, 1.0},
        // Without a straight height the straight part is what the height leaves under the arch.
        {"half_arch_top", 1.0, 2.0, 0.0, 0.0, 1.0, 2.0, 1.5, 0.5, 1.0},
        // A height below the arch leaves no straight part (never a negative one).
        {"half_arch_top", 2.0, 0.5, 0.0, 0.0, 2.0, 1.0, 0.0, 1.0, 2.0},
        {"arch_top", 1.2, 2.2, 1.8, 0.3, 1.2, 2.1, 1.8, 0.3, 0.0},
        {"arch_top", 1.2, 2.2, 0.0, 0.3, 1.2, 2.2, 1.9, 0.3, 0.0},
        // Without an arch height the arch rises half the width.
        {"arch_top", 1.2, 2.2, 0.0, 0.0, 1.2, 2.2, 1.6, 0.6, 0.0},
    };
    // The trace prints the typed numbers, since several cases share a shape and the shape alone
    // would not tell which one failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " w=" + std::to_string(c.w) + " h=" + std::to_string(c.h) +
                     " s=" + std::to_string(c.s) + " a=" + std::to_string(c.a));
        const OpeningDialogSizes got = opening_dialog_sizes(QString::fromLatin1(c.shape), c.w, c.h, c.s, c.a);
        // The tolerance covers rounding in sums and differences such as 2.2 - 0.6, which need not
        // give exactly the double written as 1.6.
        EXPECT_NEAR(got.width, c.width, 1e-9);
        EXPECT_NEAR(got.height, c.height, 1e-9);
        EXPECT_NEAR(got.straight_height, c.straight, 1e-9);
        EXPECT_NEAR(got.arch_height, c.arch, 1e-9);
        EXPECT_NEAR(got.diameter, c.diameter, 1e-9);
    }
}

// Reduces rows to their roles in table order, so that one comparison checks the number of rows,
// which ones are there and their sequence.
std::vector<QString> roles_of(const std::vector<OpeningLayerRow>& rows)
{
    std::vector<QString> out;
    for (const OpeningLayerRow& row : rows)
        out.push_back(row.role);
    return out;
}

// Rows come from three inputs: the kind picks the set of roles, the sill flag adds or drops the
// sill of a window, and the code map fills the codes. Each case changes these and checks roles
// first, then codes, names, units and methods.
TEST(OpeningDialogRows, DefaultRowsFollowKindSillAndCodeMap)
{
    // Pane and stain share a code here, so these cases only tell the sill apart from the rest. The
    // later cases with codes 7 and 8 show which row follows which entry.
    const Json window_codes = {{"stain", "42"}, {"pane", "42"}, {"sill", "421"}};
    struct Case
    {
        const char* kind;
        bool sill;
        Json evs_map;
        std::vector<QString> roles;
        // Codes of the sill, lintel, leaf, pane and stain rows, "" where the row is absent.
        const char *sill_code, *lintel_code, *leaf_code, *pane_code, *stain_code;
        const char* leaf_name;
        const char* leaf_calc;
    };
    // The order matters beyond this test: table rows built from these defaults are addressed by
    // position further down, with the lintel at index 4 and the pane at index 6.
    const std::vector<QString> window_all = {
        "reveal_construction", "reveal_finish", "flashing", "sill", "lintel", "leaf", "pane", "stain"};
    const std::vector<QString> window_no_sill = {
        "reveal_construction", "reveal_finish", "flashing", "lintel", "leaf", "pane", "stain"};
    const std::vector<QString> door = {
        "reveal_construction", "reveal_finish", "lintel", "leaf", "pane", "stain"};
    // The last case separates the sources of the codes. With stain 7 and pane 8, the leaf and the
    // pane take 8, while the lintel and the stain take 7, and so does the sill, which has no entry
    // of its own.
    const Case cases[] = {
        {"window", true, window_codes, window_all, "421", "42", "42", "42", "42", "Window", "opening count"},
        {"window", false, window_codes, window_no_sill, "", "42", "42", "42", "42", "Window",
         "opening count"},
        // A door has neither flashing nor sill, whatever the box says.
        {"door", true, Json{{"stain", "43"}, {"pane", "43"}, {"sill", ""}}, door, "", "43", "43", "43", "43",
         "Door leaf", "door leaf"},
        // Missing pane and sill codes fall back on the stain code.
        {"window", true, Json{{"stain", "7"}}, window_all, "7", "7", "7", "7", "7", "Window",
         "opening count"},
        {"window", true, Json{{"stain", "7"}, {"pane", "8"}}, window_all, "7", "7", "8", "8", "7", "Window",
         "opening count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.sill ? " with sill " : " without sill ") + c.evs_map.dump());
        const std::vector<OpeningLayerRow> rows =
            default_opening_layer_rows(QString::fromLatin1(c.kind), c.sill, c.evs_map);
        // This has to stop the test on a mismatch. The expected lists are never empty, so once it
        // passes, rows.front() below has a row to refer to.
        ASSERT_EQ(roles_of(rows), c.roles);
        // Gives the code of the first row with the role, or an empty text if there is none. An
        // absent row and a row with an empty code look the same here; the role comparison above is
        // what tells them apart.
        const auto code = [&rows](const char* role) {
            for (const OpeningLayerRow& row : rows)
                if (row.role == QLatin1String(role))
                    return row.evs_class;
            return QString();
        };
        EXPECT_EQ(code("sill"), QString::fromLatin1(c.sill_code));
        EXPECT_EQ(code("lintel"), QString::fromLatin1(c.lintel_code));
        EXPECT_EQ(code("leaf"), QString::fromLatin1(c.leaf_code));
        EXPECT_EQ(code("pane"), QString::fromLatin1(c.pane_code));
        EXPECT_EQ(code("stain"), QString::fromLatin1(c.stain_code));
        // The two reveal codes do not come from the code map: they are the same in every case,
        // even where the map holds nothing but a stain code.
        EXPECT_EQ(code("reveal_construction"), QStringLiteral("516"));
        EXPECT_EQ(code("reveal_finish"), QStringLiteral("531"));
        for (const OpeningLayerRow& row : rows) {
            EXPECT_TRUE(row.formula.isEmpty());
            // The leaf is the one row counted in pieces; the other default rows are measured in
            // metres.
            EXPECT_EQ(row.unit,
                      row.role == QLatin1String("leaf") ? QStringLiteral("pcs") : QStringLiteral("m"));
            if (row.role == QLatin1String("leaf")) {
                EXPECT_EQ(row.name, QString::fromLatin1(c.leaf_name));
                EXPECT_EQ(row.calc, QString::fromLatin1(c.leaf_calc));
            }
        }
        // The kind is turned into a std::string first because comparing two char pointers would
        // compare addresses, not letters. The expected name shows that the prefix of the first row
        // follows the kind.
        EXPECT_EQ(rows.front().name, std::string(c.kind) == "door"
                                         ? QStringLiteral("Door reveal construction")
                                         : QStringLiteral("Window reveal construction"));
    }
}

// The role is settled in steps: an own role or type, then the calculation method, then words in
// the name. Several rows carry clues that disagree, so that the order of the steps is tested as
// well as each step.
TEST(OpeningDialogRows, RoleInference)
{
    struct Case
    {
        Json row;
        const char* role;
    };
    // "custom" counts as an own role and beats the type "pane", while "opening_auto" and
    // "template" are placeholders and let the later steps decide. The reveal methods fix only that
    // the row is a reveal; the name then picks finish or construction. A method of "custom" says
    // nothing, so the name is read, and a row that is no map ends as "custom".
    const Case cases[] = {
        // An own role wins, lower-cased; a placeholder role gives way.
        {{{"role", "Pane"}, {"name", "Sill board"}}, "pane"},
        {{{"type", "lintel"}, {"name", "Sill board"}}, "lintel"},
        {{{"role", "custom"}, {"type", "pane"}, {"name", "x"}}, "custom"},
        {{{"role", "opening_auto"}, {"name", "Window sill"}}, "sill"},
        {{{"type", "template"}, {"calc", "opening stain"}}, "stain"},
        // By method, blanks and case ignored.
        {{{"calc", "Opening Reveal"}, {"name", "Reveal"}}, "reveal_construction"},
        {{{"calc", "opening pale"}, {"name", "Pale viimistlus"}}, "reveal_finish"},
        {{{"calculation_method", "openingjambs"}, {"name", "Jamb finish"}}, "reveal_finish"},
        {{{"calc", "window sill"}}, "sill"},
        {{{"calc", "opening lintel"}}, "lintel"},
        {{{"calc", "opening width"}}, "flashing"},
        {{{"calc", "opening frame"}}, "pane"},
        {{{"calc", "door leaf"}}, "leaf"},
        {{{"calc", "opening count"}, {"name", "Window sill"}}, "leaf"},
        // By words of the name, in order: "sillus" before "sill".
        {{{"name", "Ava sillus"}}, "lintel"},
        {{{"name", "Aknalaud"}}, "sill"},
        {{{"layer", "Window sill"}}, "sill"},
        {{{"name", "Aknaplekk"}}, "flashing"},
        {{{"name", "Pale"}}, "reveal_construction"},
        {{{"name", "Pale viimistlus"}}, "reveal_finish"},
        {{{"name", "Reveal finish"}}, "reveal_finish"},
        {{{"name", "Steel lintel"}}, "lintel"},
        {{{"name", "Klaas"}}, "pane"},
        {{{"name", "Insulation"}, {"calc", "custom"}}, "custom"},
        {{{"name", "Caulk"}}, "custom"},
        {Json::array(), "custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.dump());
        EXPECT_EQ(opening_role_from_layer(c.row), QString::fromLatin1(c.role));
    }
}

// Rows reach the form under several key spellings. Each case feeds one spelling and compares the
// complete row, so a field that is lost or gets the wrong fallback fails too.
TEST(OpeningDialogRows, NormalisationReadsEveryRowForm)
{
    struct Case
    {
        Json row;
        // Filled by position as role, name, code, unit, method, formula. All six are texts, so a
        // changed field order in OpeningLayerRow would shift these values without a build error.
        OpeningLayerRow want;
    };
    // The fallbacks can be read off the last case: an empty map becomes a row named "Sublayer" in
    // metres with the method and role "custom". The "Glass" row shows a formula found inside
    // nested parameters, and a role that stays "custom" because neither its name nor a method
    // gives one.
    const Case cases[] = {
        {{{"role", "sill"},
          {"name", "Sill"},
          {"evs_class", "421"},
          {"unit", "m"},
          {"calc", "opening sill"},
          {"formula", "width"}},
         {"sill", "Sill", "421", "m", "opening sill", "width"}},
        // Item and template forms.
        {{{"layer", "Aknalaud"},
          {"evs_code", "421"},
          {"calculation_method", "opening sill"},
          {"custom_formula", "width+0.1"}},
         {"sill", "Aknalaud", "421", "m", "opening sill", "width+0.1"}},
        {{{"name", "Glass"}, {"standard_code", "42"}, {"unit", "pcs"}, {"parameters", {{"formula", "1"}}}},
         {"custom", "Glass", "42", "pcs", "custom", "1"}},
        // `code` comes before `evs_class`.
        {{{"name", "X"}, {"code", "1"}, {"evs_class", "2"}}, {"custom", "X", "1", "m", "custom", ""}},
        {Json::object(), {"custom", "Sublayer", "", "m", "custom", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.dump());
        EXPECT_EQ(normalize_opening_layer_row(c.row), c.want);
    }
}

TEST(OpeningDialogRows, TableRowsFromDefaults)
{
    const Json evs_map = {{"stain", "42"}, {"pane", "42"}, {"sill", "421"}};
    // Handed-over rows stand whatever the kind; rows that are no map are ignored.
    const Json given = {{"evs_map", evs_map},
                        {"sublayers", Json::array({Json{{"name", "Aknalaud"}}, 5, Json{{"name", "Caulk"}}})}};
    // The same two rows must come back for both kinds. The door is the telling one: its default
    // rows have no sill, yet the sill row handed over is kept.
    for (const char* kind : {"window", "door"}) {
        // Neither given row states a role, so both are inferred from the name. The number 5
        // between them is dropped, which leaves two rows.
        const std::vector<OpeningLayerRow> rows =
            opening_dialog_table_rows(given, QString::fromLatin1(kind), true);
        ASSERT_EQ(rows.size(), 2u) << kind;
        EXPECT_EQ(rows[0].role, QStringLiteral("sill"));
        EXPECT_EQ(rows[1].role, QStringLiteral("custom"));
    }
    // A list of no maps counts as none: the kind's rows.
    EXPECT_EQ(opening_dialog_table_rows(Json{{"evs_map", evs_map}, {"sublayers", Json::array({1, "x"})}},
                                        QStringLiteral("door"), true)
                  .size(),
              6u);

    // Overrides as the window keeps them (role -> name, evs_class) and as a list of rows; empty values
    // leave the cell alone.
    const Json map_form = {{"evs_map", evs_map},
                           {"layer_overrides",
                            {{"lintel", {{"name", "Steel lintel"}, {"evs_class", ""}}},
                             {"pane", {{"name", "Glass"}, {"evs_class", "99"}, {"unit", "m2"}}}}}};
    // This form has no role as key. The first override names only its method, so its role must be
    // inferred as lintel before it can find its row; the second states its role outright.
    const Json list_form = {
        {"evs_map", evs_map},
        {"layer_overrides",
         Json::array({Json{{"name", "Steel lintel"}, {"calc", "opening lintel"}},
                      Json{{"role", "pane"}, {"name", "Glass"}, {"evs_class", "99"}, {"unit", "m2"}}})}};
    // Both forms must end in the same table, so one set of checks serves for the two.
    for (const Json& defaults : {map_form, list_form}) {
        SCOPED_TRACE(defaults["layer_overrides"].dump());
        const std::vector<OpeningLayerRow> rows =
            opening_dialog_table_rows(defaults, QStringLiteral("window"), true);
        // Overrides change rows in place. The count stays at the eight window defaults, and the
        // indexes below rely on that order.
        ASSERT_EQ(rows.size(), 8u);
        EXPECT_EQ(rows[4].role, QStringLiteral("lintel"));
        EXPECT_EQ(rows[4].name, QStringLiteral("Steel lintel"));
        // The lintel's own code 42 survives in both forms: the map form overrides it with an empty
        // text, the list form leaves the key out.
        EXPECT_EQ(rows[4].evs_class, QStringLiteral("42"));
        EXPECT_EQ(rows[6].role, QStringLiteral("pane"));
        EXPECT_EQ(rows[6].name, QStringLiteral("Glass"));
        EXPECT_EQ(rows[6].evs_class, QStringLiteral("99"));
        EXPECT_EQ(rows[6].unit, QStringLiteral("m2"));
        // A row without an override keeps its default name.
        EXPECT_EQ(rows[0].name, QStringLiteral("Window reveal construction"));
    }
}

// Template rows keep the role they state, in contrast to the rows of the dialog table, where a
// placeholder gives way to a role read from the method or name.
TEST(OpeningDialogRows, TemplateRowsAreTakenAsTheyAre)
{
    // Four entries, of which the number 3 is no map and is dropped. The others lack a role, have
    // only a type, or lack a name, so each one tests a different fallback.
    const Json prefill = {{"subcomponents", Json::array({Json{{"name", "Aknalaud"}},
                                                         Json{{"type", "opening_auto"}, {"layer", "Frame"}},
                                                         Json{{"role", "sill"}, {"evs_code", "421"}}, 3})}};
    const std::vector<OpeningLayerRow> rows = template_prefill_layer_rows(prefill);
    ASSERT_EQ(rows.size(), 3u);
    // No inference: a name that reads as a sill stays a template row.
    EXPECT_EQ(rows[0].role, QStringLiteral("template"));
    // The type stands in for a missing role, and the placeholder value is kept as it is.
    EXPECT_EQ(rows[1].role, QStringLiteral("opening_auto"));
    EXPECT_EQ(rows[1].name, QStringLiteral("Frame"));
    EXPECT_EQ(rows[2].role, QStringLiteral("sill"));
    EXPECT_EQ(rows[2].name, QStringLiteral("Sublayer"));
    EXPECT_EQ(rows[2].evs_class, QStringLiteral("421"));
    // `sublayers` comes first; an empty list gives way to `subcomponents`.
    EXPECT_EQ(template_prefill_layer_rows(
                  Json{{"sublayers", Json::array()}, {"subcomponents", prefill["subcomponents"]}})
                  .size(),
              3u);
    // A template with neither list gives no rows, not the default rows of a kind.
    EXPECT_TRUE(template_prefill_layer_rows(Json{{"name", "x"}}).empty());
}

TEST(OpeningDialogRows, CollectedRowsNeedANameOrACode)
{
    // Name and code are trimmed before they are judged. The third row is dropped because its name
    // is only blanks and its code is empty; its formula "width" does not save it.
    const std::vector<OpeningLayerRow> rows = collect_opening_layer_rows({
        {"custom", " Caulk ", "", "m", "custom", ""},
        {"pane", "", " 42 ", "m", "opening pane", ""},
        {"custom", "  ", "", "m", "custom", "width"},
    });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, QStringLiteral("Caulk"));
    EXPECT_EQ(rows[1].evs_class, QStringLiteral("42"));
    // The JSON form carries the trimmed code, so the blanks typed around it do not reach what is
    // stored.
    EXPECT_EQ(opening_layer_rows_json(rows)[1]["evs_class"], "42");
}

TEST(OpeningDialogRows, MainValueReadsAsCount)
{
    struct Case
    {
        Json mode;
        bool count;
    };
    // A missing mode (null) reads as a count, but an empty text does not. Texts are compared
    // without regard to case or surrounding blanks.
    const Case cases[] = {{Json(), true},    {"tk", true},  {"PCS", true}, {"pc", true},
                          {" count ", true}, {"m2", false}, {"m²", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(opening_main_value_is_count(c.mode), c.count) << c.mode.dump();
}

TEST(OpeningDialogPresets, NamesSortedAndASaveUnderAnExistingNameReplacesIt)
{
    // The names are written out of order to show that the list is sorted. "Alpha" holds a 4 that
    // is passed over, and "gamma" has no list at all: it is still listed by name but yields no
    // rows.
    Json presets = {{"beta", {{"sublayers", Json::array({Json{{"name", "B"}}})}}},
                    {"Alpha", {{"sublayers", Json::array({Json{{"name", "A"}}, 4})}}},
                    {"gamma", {{"sublayers", "not a list"}}}};
    EXPECT_EQ(opening_preset_names(presets), (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(opening_preset_rows(presets, QStringLiteral("Alpha")).size(), 1u);
    EXPECT_TRUE(opening_preset_rows(presets, QStringLiteral("gamma")).empty());
    EXPECT_TRUE(opening_preset_rows(presets, QStringLiteral("missing")).empty());

    // with_opening_preset hands back the changed store, so the result has to be assigned.
    presets = with_opening_preset(presets, QStringLiteral("beta"),
                                  {{"sill", "Aknalaud", "421", "m", "opening sill", ""}});
    EXPECT_EQ(opening_preset_names(presets), (QStringList{"Alpha", "beta", "gamma"}));
    const std::vector<OpeningLayerRow> rows = opening_preset_rows(presets, QStringLiteral("beta"));
    // One row proves that the old content was replaced: appending to the earlier row "B" would
    // have given two.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, QStringLiteral("Aknalaud"));
    // A store that is a list (a damaged file) starts empty.
    EXPECT_EQ(opening_preset_names(with_opening_preset(Json::array({1}), QStringLiteral("x"), {})),
              QStringList{"x"});
}

TEST(OpeningDialogPresets, ASaveThatCannotBeWrittenSaysWhy)
{
    TempHome home;
    ProjectState state;
    // The preset has no rows. It must still survive the save and the reload under its name.
    state._opening_sublayer_presets = with_opening_preset(Json::object(), QStringLiteral("Mine"), {});
    QString error;
    ASSERT_TRUE(save_opening_sublayer_presets(state, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // A second state is loaded so that the name can only come from the file, not from the memory
    // of the state that saved it.
    ProjectState reread;
    load_opening_sublayer_presets(reread);
    EXPECT_EQ(opening_preset_names(reread._opening_sublayer_presets), QStringList{"Mine"});

    // The folder the file goes into is a file: the save fails and gives its reason.
    const QString folder = QFileInfo(opening_sublayer_presets_file()).absolutePath();
    // The folder has to be gone before a file can take its path. With a file standing there, the
    // presets file has no directory to be written into.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    TempHome::write_text(folder, "not a folder");
    state._opening_sublayer_presets =
        with_opening_preset(state._opening_sublayer_presets, QStringLiteral("More"), {});
    // The error text was empty after the first save, so a text found now comes from this failed
    // one.
    EXPECT_FALSE(save_opening_sublayer_presets(state, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(OpeningDialogPresets, AFileThatIsAListOrLargeIsReadSafely)
{
    TempHome home;
    ProjectState state;
    const QString path = opening_sublayer_presets_file();
    TempHome::write_text(path, "[{\"sublayers\": []}]");
    // A preset is put in memory first, so that the empty list below shows the load replaced it.
    // Without it the check would also pass if the load did nothing.
    state._opening_sublayer_presets = Json{{"kept", Json::object()}};
    load_opening_sublayer_presets(state);
    EXPECT_TRUE(opening_preset_names(state._opening_sublayer_presets).isEmpty());

    // About 10 MB: every preset is read, and a row that is no map is passed over.
    QByteArray big = "{";
    // One row takes about 140 bytes. Five of them in each of 15000 presets come to roughly 11
    // million bytes, above the 9437184 demanded below.
    const QByteArray row =
        "{\"name\": \"Window reveal construction with a long descriptive name\", \"evs_class\": "
        "\"516\", \"unit\": \"m\", \"calc\": \"opening reveal\", \"formula\": \"\"}";
    const int presets = 15000;
    for (int i = 0; i < presets; ++i) {
        // The names count down from 15000 to 1, so they are all different and the file holds them
        // in reverse.
        big += (i ? ",\"" : "\"") + QByteArray::number(presets - i) + "\": {\"sublayers\": [";
        for (int r = 0; r < 5; ++r)
            big += row + ",";
        // The 7 follows the comma of the fifth row and so keeps the list valid JSON. It is also
        // the sixth entry, the one that is no map.
        big += "7]}";
    }
    big += "}";
    ASSERT_GT(big.size(), 9 * 1024 * 1024);
    TempHome::write_text(path, big);
    load_opening_sublayer_presets(state);
    const QStringList names = opening_preset_names(state._opening_sublayer_presets);
    ASSERT_EQ(names.size(), presets);
    // "1" was written last and must be listed first, so the order of the file does not decide the
    // order of the names.
    EXPECT_EQ(names.front(), QStringLiteral("1"));
    EXPECT_EQ(opening_preset_rows(state._opening_sublayer_presets, QStringLiteral("42")).size(), 5u);
}

} // namespace
} // namespace kelvoran
