// Template exchange files over every shape a file can have: what is read as templates, what gives
// none, and what is refused with a reason; and an exported file read back unchanged.

#include "kelvoran/templates/template_exchange.h"

#include "kelvoran/templates/construction_book.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace kelvoran {
namespace {

// None is a successful read that gives an empty list; Refused means a TemplateExchangeError was
// thrown.
enum class Outcome { Templates, None, Refused };

struct ShapeCase
{
    const char* what;
    QByteArray bytes;
    Outcome outcome;
    // Compared only for Templates; for None the loop expects zero whatever stands here.
    int count = 0;
};

// Balanced nested lists: deep(2) gives "[[]]". The text is well-formed at any depth, so a refusal
// of it comes from the nesting and not from a missing bracket.
QByteArray deep(int levels)
{
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

TEST(TemplateExchange, EveryFileShapeGivesTemplatesNoneOrAReason)
{
    // In the case of wrong-shaped rows, six entries give one template: the object without a name
    // is dropped along with the non-objects.
    const ShapeCase cases[] = {
        {"object with templates",
         R"({"construction_types": [{"name": "A"}, {"name": "B", "subcomponents": []}]})", Outcome::Templates,
         2},
        {"bare list", R"([{"name": "A", "type": "Wall"}])", Outcome::Templates, 1},
        {"rows of the wrong shape dropped",
         R"({"construction_types": [1, "x", null, [], {"type": "Wall"}, {"name": "K"}]})", Outcome::Templates,
         1},
        {"NaN and Infinity tokens",
         R"({"construction_types": [{"name": "N", "height": NaN, "depth": -Infinity}]})", Outcome::Templates,
         1},
        {"object without the key", R"({"templates": [{"name": "A"}]})", Outcome::None},
        {"construction_types not a list", R"({"construction_types": {"name": "A"}})", Outcome::None},
        {"construction_types text", R"({"construction_types": "A"})", Outcome::None},
        {"top-level text", R"("templates")", Outcome::None},
        {"null", "null", Outcome::None},
        {"empty list", "[]", Outcome::None},
        {"number", "42", Outcome::Refused},
        {"negative real", "-1.5e3", Outcome::Refused},
        {"truth value", "true", Outcome::Refused},
        {"not JSON", "construction_types: A", Outcome::Refused},
        {"empty file", "", Outcome::Refused},
        {"cut off", R"({"construction_types": [{"name": "A")", Outcome::Refused},
        {"not UTF-8", QByteArray("[{\"name\": \"\xff\xfe\"}]"), Outcome::Refused},
        {"deep nesting", deep(100000), Outcome::Refused},
        {"nesting inside a string does not count", QByteArray("[{\"name\": \"") + deep(1000) + "\"}]",
         Outcome::Templates, 1},
    };
    for (const ShapeCase& c : cases) {
        try {
            const std::vector<Json> types = read_template_exchange(c.bytes);
            // Reached only when the read returned, so a case that should have been refused fails
            // here instead of passing unnoticed.
            EXPECT_NE(c.outcome, Outcome::Refused) << c.what;
            EXPECT_EQ(static_cast<int>(types.size()), c.outcome == Outcome::Templates ? c.count : 0)
                << c.what;
        } catch (const TemplateExchangeError& refused) {
            // The reason is printed with the case, so a file refused by mistake shows why. An
            // exception of another type is not caught here and fails the test.
            EXPECT_EQ(c.outcome, Outcome::Refused) << c.what << ": " << refused.what();
            EXPECT_NE(std::string(refused.what()), "") << c.what;
        }
    }
}

TEST(TemplateExchange, AnExportedFileIsReadBackUnchanged)
{
    // Normalized first because the lists read back are compared with this value directly; anything
    // normalizing changes in these short rows would otherwise show up as a difference.
    const std::vector<Json> types = normalize_construction_types(parse_json(
        R"([{"name": "Väliseina", "type": "Wall", "unit": "m2",
             "subcomponents": [{"name": "Kipsplaat", "calculation_method": "count", "parameters": {"step": 0.6}}]},
            {"name": "Floor", "type": "Area"}])"));
    const QByteArray bytes = template_exchange_bytes(types);
    // Non-ASCII kept, indented by two, one key at the top.
    EXPECT_TRUE(bytes.contains("Väliseina"));
    // Pins the exact opening bytes, so another indent or a second key sorted ahead of this one
    // fails.
    EXPECT_TRUE(bytes.startsWith("{\n  \"construction_types\": ["));
    EXPECT_EQ(read_template_exchange(bytes), types);

    kelvoran::testing::TempHome home;
    // The name has no extension. Writing and reading get the same path, so both must settle on the
    // same file.
    const QString path = home.home_file("out/templates");
    write_template_exchange_file(path, types);
    EXPECT_EQ(read_template_exchange_file(path), types);
    // A file that cannot be opened raises the same error type as refused content, so a caller
    // needs one handler.
    EXPECT_THROW(read_template_exchange_file(home.home_file("missing.json")), TemplateExchangeError);
}

TEST(TemplateExchange, AHundredMegabytesOfTemplatesAreRead)
{
    QByteArray bytes = "{\"construction_types\": [";
    const QByteArray row =
        R"({"name": "Wall 0000000", "type": "Wall", "description": ")" + QByteArray(900, 'x') + "\"},";
    // A row is 960 bytes, so 104857600 / 960 rounds down to 109226 rows, just under the full size.
    const int rows = 100 * 1024 * 1024 / row.size();
    // The 64 spare bytes cover the opening key and the closing brackets, so appending does not
    // reallocate.
    bytes.reserve(static_cast<qsizetype>(rows) * row.size() + 64);
    for (int i = 0; i < rows; ++i)
        bytes += row;
    // Each row ends in a comma, and JSON allows none before the closing bracket.
    bytes.chop(1);
    bytes += "]}";
    // Equal rows stay apart: an import does not de-duplicate.
    EXPECT_EQ(static_cast<int>(read_template_exchange(bytes).size()), rows);
}

} // namespace
} // namespace kelvoran
