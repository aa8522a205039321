/*
 * Checks the path of a price book from its name to the prices taken from it. A standard, a unit
 * system and a currency form a key, the key and a book name form a file path, and loading that
 * path normalises the raw rules into a fixed shape. When a book has no file or no rules, an older
 * single file or the book saved inside a project can stand in. Tests that touch files create a
 * TempHome first, because the price folder is looked up under the current home. The last tests
 * cover how a material finds its labour price.
 */
#include "kelvoran/prices/price_book.h"

#include "kelvoran/base/app_paths.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace kelvoran {
namespace {

using testing::TempHome;

// The price is a Json and not a number so that tests can pass text, null or lists as a damaged
// file would hold them.
Json rule(const char* match, Json price)
{
    return Json{{"match", match}, {"price", std::move(price)}};
}

// Builds the file text directly and not through price_book_file, so it can contain rules that
// loading has to drop or convert.
QByteArray book_text(const Json& materials, const Json& labor = Json::array())
{
    return QByteArray::fromStdString(dump_json(Json{{"materials", materials}, {"labor", labor}}));
}

// --- Keys and file names ---------------------------------------------------------------------

TEST(PriceBookKey, BuildsKeyFromStandardUnitsAndCurrency)
{
    struct Case
    {
        QString classification, unit_system, currency, custom_name, expected;
    };
    // Blank parts fall back to GENERAL, metric and EUR. The standard is put in upper case, and the
    // custom name matters only for "custom", where it keeps its case. A run of other characters
    // becomes one underscore, so " – " gives a single one. The standard loses such an underscore
    // at its ends, "évs" to VS, but the custom name keeps it: "(2024)" ends in one, and the
    // separator after it makes two.
    const std::vector<Case> cases = {
        {"", "metric", "EUR", "Custom", "GENERAL_metric_EUR"},
        {"", "", "", "Custom", "GENERAL_metric_EUR"},
        {"evs", "metric", "EUR", "Custom", "EVS_metric_EUR"},
        {"UniFormat2", "imperial", "USD", "Custom", "UNIFORMAT2_imperial_USD"},
        {"custom", "metric", "EUR", "Kitchen std (2024)", "CUSTOM_Kitchen_std_2024__metric_EUR"},
        {"CUSTOM", "metric", "EUR", "", "CUSTOM_Custom_metric_EUR"},
        {"ICMS 3 – English", "metric", "GBP", "Custom", "ICMS_3_ENGLISH_metric_GBP"},
        {"évs", "metric", "EUR", "Custom", "VS_metric_EUR"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pricebook_standard_key(c.classification, c.unit_system, c.currency, c.custom_name),
                  c.expected)
            << c.classification.toStdString() << " / " << c.custom_name.toStdString();
    // Leaving out the custom name has the same result as passing an empty one.
    EXPECT_EQ(pricebook_standard_key("custom", "metric", "EUR"), "CUSTOM_Custom_metric_EUR");
}

// Here the ends are trimmed, unlike the custom name in a key: "Hinnad ÕÄ" ends as "Hinnad".
// Hyphens and inner underscores survive. When no usable character is left, the name becomes
// "Default", so a file name cannot end up with an empty book part.
TEST(PriceBookKey, SanitisesBookNames)
{
    EXPECT_EQ(sanitize_pricebook_name("Supplier A / 2024"), "Supplier_A_2024");
    EXPECT_EQ(sanitize_pricebook_name("  -Mix_ed-  "), "-Mix_ed-");
    EXPECT_EQ(sanitize_pricebook_name("((("), "Default");
    EXPECT_EQ(sanitize_pricebook_name(""), "Default");
    EXPECT_EQ(sanitize_pricebook_name("Hinnad ÕÄ"), "Hinnad");
}

TEST(PriceBookKey, FilePathOfDefaultAndNamedBooks)
{
    const QString base = "/data/books";
    const QString key = "GENERAL_metric_EUR";
    EXPECT_EQ(price_config_path(base, key), "/data/books/pricing_config_GENERAL_metric_EUR.json");
    // The default book has no suffix, whatever the case of its name, and a blank name means the
    // same book. Other names are sanitised and joined with two underscores, which the listing uses
    // to split them off again.
    for (const QString& name : {QString("default"), QString("DeFaUlT"), QString("   "), QString("Default")})
        EXPECT_EQ(price_config_path(base, key, name), "/data/books/pricing_config_GENERAL_metric_EUR.json")
            << name.toStdString();
    EXPECT_EQ(price_config_path(base, key, "Supplier A / 2024"),
              "/data/books/pricing_config_GENERAL_metric_EUR__Supplier_A_2024.json");
}

TEST(PriceBookKey, FoldersFollowHome)
{
    // The price folder follows the home folder, while the sample project follows the application
    // folder; TempHome replaces both.
    TempHome home;
    EXPECT_EQ(price_config_dir(), QDir(home.home()).filePath("Documents/Morvalen"));
    EXPECT_EQ(price_config_legacy_path(),
              QDir(home.home()).filePath("Documents/Morvalen/pricing_config.json"));
    EXPECT_EQ(sample_project_path(), QDir(home.app()).filePath("samples/project.sample.json"));
}

// --- Listing -----------------------------------------------------------------------------------

TEST(PriceBookList, ListsBooksOfOneKeyDefaultFirst)
{
    TempHome home;
    const QString dir = price_config_dir();
    // Only two of these files beyond the default one belong to the key. EURO is the trap: it
    // begins with the same text, so a plain prefix match would list it. The others have the wrong
    // extension or another key.
    for (const char* name :
         {"pricing_config_EVS_metric_EUR.json", "pricing_config_EVS_metric_EUR__b.json",
          "pricing_config_EVS_metric_EUR__A.json", "pricing_config_EVS_metric_EURO.json",
          "pricing_config_EVS_metric_EUR__c.txt", "pricing_config_GENERAL_metric_EUR__z.json"})
        TempHome::write_text(QDir(dir).filePath(name), "{}");
    EXPECT_EQ(list_price_books(dir, "EVS_metric_EUR"), (QStringList{"Default", "A", "b"}));

    // A file named after "default" in another case sorts with the Default book; "__" alone is Default.
    TempHome::write_text(QDir(dir).filePath("pricing_config_EVS_metric_EUR__default.json"), "{}");
    TempHome::write_text(QDir(dir).filePath("pricing_config_EVS_metric_EUR__.json"), "{}");
    TempHome::write_text(QDir(dir).filePath("pricing_config_EVS_metric_EUR__Straße.json"), "{}");
    TempHome::write_text(QDir(dir).filePath("pricing_config_EVS_metric_EUR__STRASSE_1.json"), "{}");
    // The order ignores case and treats ß as ss, so "strasse" comes before "strasse_1"; by plain
    // character codes STRASSE_1 would come first. The name with nothing after "__" merges with the
    // Default entry, but "default" is listed as spelled in its file name.
    EXPECT_EQ(list_price_books(dir, "EVS_metric_EUR"),
              (QStringList{"Default", "default", "A", "b", "Straße", "STRASSE_1"}));
}

// Default is offered even when no file or folder exists, so the list of books is not empty.
TEST(PriceBookList, MissingFolderGivesDefaultOnly)
{
    TempHome home;
    EXPECT_EQ(list_price_books(QDir(home.home()).filePath("nowhere"), "EVS_metric_EUR"),
              QStringList{"Default"});
}

// --- Normalising rules ---------------------------------------------------------------------------

TEST(PriceRules, KeepsOnlyRulesWithAPositiveFinitePrice)
{
    // An empty kept means that the whole rule is dropped, not that its price becomes zero.
    struct Case
    {
        const char* label;
        Json price;
        std::optional<double> kept;
    };
    // Text is accepted if it reads as a plain number, with blanks around it or an exponent: " 3e1
    // " is 30. A decimal comma is refused, true does not count as 1, and "inf" as text is treated
    // like the real infinity.
    const std::vector<Case> cases = {
        {"number", Json(7), 7.0},
        {"real", Json(2.25), 2.25},
        {"decimal text", Json("12.5"), 12.5},
        {"text with blanks", Json(" 3e1 "), 30.0},
        {"zero", Json(0), std::nullopt},
        {"negative", Json(-3), std::nullopt},
        {"letters", Json("abc"), std::nullopt},
        {"decimal comma", Json("12,5"), std::nullopt},
        {"null", Json(), std::nullopt},
        {"truth value", Json(true), std::nullopt},
        {"nan", Json(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
        {"infinity", Json(std::numeric_limits<double>::infinity()), std::nullopt},
        {"infinity text", Json("inf"), std::nullopt},
        {"list", Json::array({5}), std::nullopt},
    };
    for (const Case& c : cases) {
        const PriceRules rules = normalize_price_rules(Json::array({rule("Board", c.price)}));
        if (c.kept) {
            ASSERT_EQ(rules.size(), 1u) << c.label;
            // Whole numbers and text are both stored as floating-point numbers, so later code
            // finds one type of price.
            ASSERT_TRUE(rules[0]["price"].is_number_float()) << c.label;
            EXPECT_NEAR(rules[0]["price"].get<double>(), *c.kept, 1e-12) << c.label;
        } else {
            EXPECT_TRUE(rules.empty()) << c.label;
        }
    }
    EXPECT_TRUE(normalize_price_rules(Json::array({Json{{"match", "No price"}}})).empty());
}

TEST(PriceRules, RebuildsEveryRuleWithTwelveKeysInOrder)
{
    // The first rule uses the older keys tool and formula and wrong types for unit and parameters.
    // The "Paint" rule has old and new keys side by side. The last two test how empty and
    // non-empty containers read as a truth value.
    const Json raw = Json::array({
        Json{{"tool", "wall"},
             {"price", "4.5"},
             {"match", "  Gypsum board 13 mm "},
             {"unit", 12},
             {"formula", "A*2"},
             {"parameters", Json::array({1, 2})},
             {"use_net_area", "yes"},
             {"extra", "dropped"}},
        "not a rule",
        Json{{"match", "Paint"},
             {"price", 3},
             {"type", "area"},
             {"tool", "old"},
             {"custom_formula", "L"},
             {"formula", "old"},
             {"calculation_method", "area"},
             {"parameters", Json{{"layers", 2}}},
             {"use_net_area", 0}},
        Json{{"match", "Empties"}, {"price", 1}, {"use_net_area", Json::object()}},
        Json{{"match", "Listed"}, {"price", 1}, {"use_net_area", Json::array({0})}},
    });
    const PriceRules rules = normalize_price_rules(raw);
    ASSERT_EQ(rules.size(), 4u);

    // Json keeps the order in which keys were added, so this compares order as well as presence.
    // It also shows that tool, formula and extra are not carried over.
    std::vector<std::string> keys;
    for (const auto& item : rules[0].items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"match", "unit", "price", "category", "code", "labor_match",
                                              "material_match", "calculation_method", "parameters",
                                              "custom_formula", "use_net_area", "type"}));

    // Blanks around the match are trimmed, the number 12 becomes text, and a list of parameters is
    // replaced by an empty object. The values of formula and tool move to custom_formula and type
    // because the newer keys are absent.
    EXPECT_EQ(rules[0]["match"], "Gypsum board 13 mm");
    EXPECT_EQ(rules[0]["unit"], "12");
    EXPECT_EQ(rules[0]["category"], "");
    EXPECT_EQ(rules[0]["calculation_method"], "");
    EXPECT_EQ(rules[0]["parameters"], Json::object());
    EXPECT_EQ(rules[0]["custom_formula"], "A*2");
    EXPECT_EQ(rules[0]["use_net_area"], true);
    EXPECT_EQ(rules[0]["type"], "wall");

    // When both spellings are present the newer key wins, so "L" and "area" stay and both "old"
    // values are ignored.
    EXPECT_EQ(rules[1]["match"], "Paint");
    EXPECT_EQ(rules[1]["custom_formula"], "L");
    EXPECT_EQ(rules[1]["type"], "area");
    EXPECT_EQ(rules[1]["calculation_method"], "area");
    EXPECT_EQ(rules[1]["parameters"], (Json{{"layers", 2}}));
    EXPECT_EQ(rules[1]["use_net_area"], false);

    // Emptiness decides for containers: {} is false, while [0] is true although its only element
    // is 0.
    EXPECT_EQ(rules[2]["use_net_area"], false);
    EXPECT_EQ(rules[3]["use_net_area"], true);
}

// A single rule outside a list is not accepted as a list of one.
TEST(PriceRules, AnythingButAListGivesNoRules)
{
    EXPECT_TRUE(normalize_price_rules(Json()).empty());
    EXPECT_TRUE(normalize_price_rules(Json::array()).empty());
    EXPECT_TRUE(normalize_price_rules(Json{{"match", "Board"}, {"price", 5}}).empty());
    EXPECT_TRUE(normalize_price_rules(Json("Board")).empty());
}

// --- Reading and writing book files ------------------------------------------------------------

TEST(PriceBookFile, MissingOrUnreadableFileReadsEmptyAndIsLeftAlone)
{
    TempHome home;
    // An empty path and a missing file are ordinary cases that give an empty book, and reading
    // does not create the file.
    EXPECT_TRUE(load_price_book("").empty());
    EXPECT_TRUE(load_price_book(home.home_file("missing.json")).empty());
    EXPECT_FALSE(QFileInfo::exists(home.home_file("missing.json")));

    // The bytes are compared after loading because the user may still want to repair a broken
    // file; reading must not replace it with an empty book.
    for (const QByteArray& text : {QByteArray("{\"materials\": [ broken"), QByteArray("")}) {
        const QString path = TempHome::write_text(home.home_file("broken.json"), text);
        EXPECT_TRUE(load_price_book(path).empty());
        EXPECT_EQ(TempHome::read_all(path), text);
    }
}

// Broken JSON reads as empty, but valid JSON with a list at the top raises an error, so the caller
// can tell a wrong kind of file from an absent book.
TEST(PriceBookFile, TopLevelThatIsNotAnObjectThrows)
{
    TempHome home;
    const QString path =
        TempHome::write_text(home.home_file("list.json"), "[{\"match\": \"a\", \"price\": 1}]");
    EXPECT_THROW(load_price_book(path), PriceBookError);
}

TEST(PriceBookFile, ReadsAndNormalisesBothLists)
{
    TempHome home;
    const QString path = TempHome::write_text(
        home.home_file("book.json"),
        book_text(Json::array({rule("Board", 5), rule("Free", 0)}), Json::array({rule("Fitting", "2.5")})));
    // The rule with price 0 is gone and the text "2.5" has become a number. The 12 keys show that
    // loading runs the rules through the same normalising as above.
    const PriceBook book = load_price_book(path);
    ASSERT_EQ(book.materials.size(), 1u);
    EXPECT_EQ(book.materials[0]["match"], "Board");
    ASSERT_EQ(book.labor.size(), 1u);
    EXPECT_DOUBLE_EQ(book.labor[0]["price"].get<double>(), 2.5);
    EXPECT_EQ(book.labor[0].size(), 12u);
}

TEST(PriceBookFile, WriteWithoutPathThrowsTheUsersMessage)
{
    // The text is compared exactly, which EXPECT_THROW cannot do. FAIL is reached only if the call
    // returns without throwing.
    try {
        write_price_book("", price_book_file(PriceBook{}));
        FAIL() << "no error";
    } catch (const PriceBookError& error) {
        EXPECT_STREQ(error.what(), "Price book path is not configured.");
    }
}

TEST(PriceBookFile, WriteCreatesFoldersAndRoundTrips)
{
    TempHome home;
    // Neither "deep" nor "er" exists beforehand, so the write has to create the whole chain of
    // folders.
    const QString path = QDir(price_config_dir()).filePath("deep/er/pricing_config_EVS_metric_EUR__Õun.json");
    PriceBook book;
    book.materials = normalize_price_rules(Json::array({rule("Kipsplaat 13 mm – Õ", 4.5)}));
    book.labor = normalize_price_rules(Json::array({rule("Paigaldus", 12)}));
    write_price_book(path, price_book_file(book, QString("Õunapuu")));

    const QByteArray bytes = TempHome::read_all(path);
    // Letters outside ASCII are written as UTF-8 and not as escapes, which keeps the file readable
    // by hand. The name comes first, with an indent of two blanks.
    EXPECT_TRUE(bytes.contains("Kipsplaat 13 mm – Õ")) << bytes.toStdString();
    EXPECT_TRUE(bytes.startsWith("{\n  \"name\": \"Õunapuu\",\n  \"materials\""));
    // No temporary file remains next to the book after a successful write.
    EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));

    const PriceBook back = load_price_book(path);
    // Loading normalises rules that were already normalised, so equality here also means that a
    // second pass changes nothing.
    EXPECT_EQ(Json(back.materials), Json(book.materials));
    EXPECT_EQ(Json(back.labor), Json(book.labor));
    // Without a name argument the key is left out entirely, not written as empty text.
    EXPECT_FALSE(price_book_file(book).contains("name"));
}

TEST(PriceBookFile, WriteErrorsReachTheCaller)
{
    TempHome home;
    // A plain file where a folder is needed makes the write fail without relying on access rights,
    // which might not stop every account that runs the tests.
    const QString blocker = TempHome::write_text(home.home_file("plain_file"), "x");
    EXPECT_THROW(write_price_book(QDir(blocker).filePath("book.json"), price_book_file(PriceBook{})),
                 FileWriteError);
}

// --- The active book and the older single file -------------------------------------------------

TEST(ActivePriceBook, OlderSingleFileServesOnlyGeneralAndEvsInMetricEuro)
{
    TempHome home;
    const QString dir = price_config_dir();
    // Only the older file exists at first, so any material found in the loop must come from it.
    TempHome::write_text(price_config_legacy_path(dir), book_text(Json::array({rule("Legacy board", 3)})));

    struct Case
    {
        QString key, book;
        bool from_legacy;
    };
    // The older file carries no standard, unit or currency in its name, so it serves only the keys
    // it can fit. A named book such as "Supplier" may use it too while it has no file of its own.
    const std::vector<Case> cases = {
        {"EVS_metric_EUR", "Default", true},
        {"GENERAL_metric_EUR", "Supplier", true},
        {"UNICLASS_metric_EUR", "Default", false},
        {"EVS_imperial_USD", "Default", false},
    };
    for (const Case& c : cases) {
        const ActivePriceBook active = load_active_price_book(dir, c.key, c.book);
        // The path returned is the book's own file even when the rules came from the older one, so
        // a caller that saves there does not write to the older file.
        EXPECT_EQ(active.path, price_config_path(dir, c.key, c.book)) << c.key.toStdString();
        EXPECT_EQ(active.book.materials.size(), c.from_legacy ? 1u : 0u) << c.key.toStdString();
    }

    // A book's own file, even an empty one, is never replaced by the older file.
    TempHome::write_text(price_config_path(dir, "EVS_metric_EUR"), book_text(Json::array()));
    // The older file still holds its rule here, so an empty result proves that the existence of
    // the own file decides, not its content.
    EXPECT_TRUE(load_active_price_book(dir, "EVS_metric_EUR", "Default").book.empty());
    TempHome::write_text(price_config_path(dir, "EVS_metric_EUR"), book_text(Json::array({rule("Own", 9)})));
    const ActivePriceBook own = load_active_price_book(dir, "EVS_metric_EUR", "default");
    ASSERT_EQ(own.book.materials.size(), 1u);
    EXPECT_EQ(own.book.materials[0]["match"], "Own");
}

// --- Snapshot fallback -------------------------------------------------------------------------

class PriceBookSnapshot : public ::testing::Test
{
protected:
    // Writes a small project with a price book inside it. There is always one labour rule, so a
    // snapshot written here is not empty even if every material is dropped.
    static void write_project(const QString& path, const Json& materials)
    {
        const Json book{{"materials", materials}, {"labor", Json::array({rule("Work", 7)})}};
        TempHome::write_text(
            path, QByteArray::fromStdString(dump_json(Json{{"items", Json::array()}, {"price_book", book}})));
    }

    // Members are initialised in the order they are declared. home has to stay first, because the
    // paths below are built from it and from the folders it redirects.
    TempHome home;
    QString autosave = home.home_file("Morvalen_project_autosave.json");
    QString sample = home.app_file("samples/project.sample.json");
    QString target = QDir(price_config_dir()).filePath("pricing_config_GENERAL_metric_EUR__Mine.json");
};

TEST_F(PriceBookSnapshot, ReadsTheSnapshotOrElseTheSample)
{
    // Neither file exists yet, which gives an empty book and no error.
    EXPECT_TRUE(load_price_book_from_snapshot(autosave, sample).empty());

    write_project(sample, Json::array({rule("Sample board", 2)}));
    const PriceBook book = load_price_book_from_snapshot(autosave, sample);
    ASSERT_EQ(book.materials.size(), 1u);
    EXPECT_EQ(book.materials[0]["match"], "Sample board");
    EXPECT_EQ(book.labor.size(), 1u);

    // An autosave that exists but holds no usable price book does not send the reader to the sample.
    for (const QByteArray& text :
         {QByteArray("{\"items\": []}"), QByteArray("{\"price_book\": [1, 2]}"), QByteArray("{ not json")}) {
        TempHome::write_text(autosave, text);
        // The sample still holds a rule at this point, so an empty result shows that it was not
        // consulted. What decides is whether the autosave exists, not whether it can be used.
        EXPECT_TRUE(load_price_book_from_snapshot(autosave, sample).empty()) << text.toStdString();
    }
    // A list at the top level is an error here as well, just as for a book file.
    TempHome::write_text(autosave, "[]");
    EXPECT_THROW(load_price_book_from_snapshot(autosave, sample), PriceBookError);
}

TEST_F(PriceBookSnapshot, FallbackAdoptsAndWritesTheSnapshotBook)
{
    write_project(sample, Json::array({rule("Sample board", 2)}));
    write_project(autosave, Json::array({rule("Autosaved board", 4), rule("Zero", 0)}));
    // The empty PriceBook stands for a book that loaded without rules, the condition for looking
    // at the snapshot at all. The "Zero" rule is dropped on the way, leaving one material.
    const std::optional<PriceBook> adopted = snapshot_fallback(PriceBook{}, autosave, sample, target, "Mine");
    ASSERT_TRUE(adopted.has_value());
    ASSERT_EQ(adopted->materials.size(), 1u);
    EXPECT_EQ(adopted->materials[0]["match"], "Autosaved board");

    // The adopted rules are also saved to the target under the given name, so the next load finds
    // them in the book's own file.
    const Json written = read_json_file(target);
    EXPECT_EQ(written["name"], "Mine");
    EXPECT_EQ(written["materials"], Json(adopted->materials));
    EXPECT_EQ(written["labor"], Json(adopted->labor));

    // Without an autosave the sample project serves.
    QFile::remove(autosave);
    // The target file from the first call is still there. The fallback goes by the book passed in,
    // so the existing file does not stop it.
    const std::optional<PriceBook> from_sample =
        snapshot_fallback(PriceBook{}, autosave, sample, target, "Mine");
    ASSERT_TRUE(from_sample.has_value());
    EXPECT_EQ(from_sample->materials.at(0)["match"], "Sample board");
}

TEST_F(PriceBookSnapshot, FallbackLeavesLoadedRulesAndEmptySnapshotsAlone)
{
    write_project(sample, Json::array({rule("Sample board", 2)}));
    write_project(autosave, Json::array({rule("Autosaved board", 4)}));
    PriceBook loaded;
    // One labour rule without any material is enough to count as loaded, so the snapshot must not
    // replace it and nothing is written.
    loaded.labor = normalize_price_rules(Json::array({rule("Already here", 1)}));
    EXPECT_FALSE(snapshot_fallback(loaded, autosave, sample, target, "Mine").has_value());
    EXPECT_FALSE(QFileInfo::exists(target));

    // An autosave with two empty lists has nothing to adopt, and the sample, which does have a
    // rule, is not used in its place. No empty book is written to the target either.
    TempHome::write_text(autosave, "{\"price_book\": {\"materials\": [], \"labor\": []}}");
    EXPECT_FALSE(snapshot_fallback(PriceBook{}, autosave, sample, target, "Mine").has_value());
    EXPECT_FALSE(QFileInfo::exists(target));

    QFile::remove(autosave);
    QFile::remove(sample);
    EXPECT_FALSE(snapshot_fallback(PriceBook{}, autosave, sample, target, "Mine").has_value());
}

// Saving the adopted book is a bonus: if it fails, the error stays inside snapshot_fallback and
// the caller still gets the rules to work with in this session.
TEST_F(PriceBookSnapshot, FallbackKeepsRulesWhenTheWriteFails)
{
    write_project(autosave, Json::array({rule("Autosaved board", 4)}));
    const QString blocker = TempHome::write_text(home.home_file("plain_file"), "x");
    const std::optional<PriceBook> adopted =
        snapshot_fallback(PriceBook{}, autosave, sample, QDir(blocker).filePath("book.json"), "Mine");
    ASSERT_TRUE(adopted.has_value());
    EXPECT_EQ(adopted->materials.size(), 1u);
}

// --- Labour links ------------------------------------------------------------------------------

TEST(LaborLink, SplitsMatchTextsIntoTokens)
{
    // Both commas and semicolons separate tokens. Each token is trimmed and put in lower case, and
    // empty ones are dropped, but duplicates stay, which is harmless for a search.
    EXPECT_EQ(split_price_match_tokens(" Gypsum Board 13 mm; plaster board ,,; GKB ,gkb"),
              (QStringList{"gypsum board 13 mm", "plaster board", "gkb", "gkb"}));
    EXPECT_TRUE(split_price_match_tokens(" ; , ").isEmpty());
    // Lower case has to work beyond ASCII, or names with letters such as Õ would not match across
    // spellings.
    EXPECT_EQ(split_price_match_tokens("ÕLI"), QStringList{"õli"});
}

TEST(LaborLink, FirstLinkedLabourRuleWithAPriceWins)
{
    // These rules skip normalising on purpose, so unusable prices reach the lookup. The order
    // matters: the first four are passed over for a missing link, a blank link, a zero price and a
    // price that is no number. "Board fitting" is then the first usable one, and "Later" shows
    // that a cheaper match further down does not win.
    const PriceRules labor = {
        Json{{"match", "No link"}, {"price", 99.0}},
        Json{{"match", "Blank link"}, {"material_match", " ; "}, {"price", 98.0}},
        Json{{"match", "Free fitting"}, {"material_match", "Gypsum board 13 mm"}, {"price", 0.0}},
        Json{{"match", "Bad price"}, {"material_match", "Gypsum board 13 mm"}, {"price", "n/a"}},
        Json{{"match", "Board fitting"},
             {"material_match", "Gypsum board 13 mm; plaster board"},
             {"price", 6.5}},
        Json{{"match", "Later"}, {"material_match", "gypsum board 13 mm"}, {"price", 1.0}},
        Json{{"match", "Concrete"}, {"material_match", "concrete C30"}, {"price", "8"}},
    };
    struct Case
    {
        const char* component;
        Json material_rule;
        double expected;
    };
    // Either the component name or the match of its material rule may equal a token, ignoring case
    // and outer blanks. Inner blanks count, so two of them before "13 mm" find nothing. "No link"
    // and "Blank link" are names of labour rules, which are not compared, so the result is 0. A
    // null material rule is accepted, and the text price "8" is read as 8.
    const std::vector<Case> cases = {
        {"Gypsum board 13 mm", Json{{"match", "Gypsum board 13 mm"}}, 6.5},
        {"Wall lining", Json{{"match", "Plaster Board"}}, 6.5},
        {"  GYPSUM BOARD 13 MM ", Json(), 6.5},
        {"Gypsum board  13 mm", Json(), 0.0},
        {"Concrete C30", Json::object(), 8.0},
        {"No link", Json{{"match", "Blank link"}}, 0.0},
        {"", Json(), 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(labor_price_from_material_link(labor, c.component, c.material_rule), c.expected, 1e-12)
            << c.component;
}

} // namespace
} // namespace kelvoran
