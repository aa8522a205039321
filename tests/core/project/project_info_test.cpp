// The project information map: its fourteen keys, how a project file's map is rebuilt, how the
// dialog's typed fields are merged into it, and the project name read from it.

#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/project_info.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvoran;

namespace {

// Returns the keys in the object's own order, so tests can compare the order apart from the
// values. The argument must be an object, as a list has no keys to give.
std::vector<std::string> keys_of(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

std::vector<std::string> all_keys()
{
    // The two calls supply the begin and the end of one range, so project_info_keys() has to hand
    // out the same sequence both times.
    return {project_info_keys().begin(), project_info_keys().end()};
}

// Apart from the description, the fields are JSON text and go through the parser. A name therefore
// carries its own quotes, and the bare word null means a JSON null, not missing text.
struct FromFileCase
{
    const char* what;
    const char* saved_info;
    const char* top_level_name;
    const char* expected;
};

// Every map in the form a project file restores: the fourteen keys when the file holds a map,
// else the top-level name alone.
const std::vector<FromFileCase>& from_file_cases()
{
    // Built once, on the first call, and shared by the two tests that run the same rows through
    // different entry points. The first row also shows that blanks around a name are kept on
    // loading, and that the top-level name is ignored when the file holds a map.
    static const std::vector<FromFileCase> cases = {
        {"a full map keeps its texts, in key order, and drops foreign keys",
         R"({"user_phone":"5","extra":"x","project_name":" Maja ","email_signature_image_width":"120"})",
         R"("top")",
         R"({"project_name":" Maja ","project_address":"","client_name":"","client_email":"","client_phone":"",
             "user_name":"","user_role":"","user_email":"","user_phone":"5","email_signature":"",
             "email_signature_image_name":"","email_signature_image_mime":"","email_signature_image_data":"",
             "email_signature_image_width":"120"})"},
        {"numbers and flags become their text, null and lists empty",
         R"({"project_name":12,"client_phone":372.5,"user_role":true,"client_name":null,"user_name":["a"]})",
         "null",
         R"({"project_name":"12","project_address":"","client_name":"","client_email":"","client_phone":"372.5",
             "user_name":"","user_role":"true","user_email":"","user_phone":"","email_signature":"",
             "email_signature_image_name":"","email_signature_image_mime":"","email_signature_image_data":"",
             "email_signature_image_width":""})"},
        {"no map: the top-level name alone", "null", R"("Maja")", R"({"project_name":"Maja"})"},
        {"a list is no map either", R"(["x"])", R"("Maja")", R"({"project_name":"Maja"})"},
        {"no map and no name", R"("text")", "null", R"({"project_name":""})"},
    };
    return cases;
}

} // namespace

TEST(ProjectInfo, KeysAreTheFourteenInFileOrderAndTheDialogEditsTheFirstNine)
{
    // The names are written out here and not taken from the code, since changing their order or
    // spelling would change what project files contain.
    const std::vector<std::string> expected = {"project_name",
                                               "project_address",
                                               "client_name",
                                               "client_email",
                                               "client_phone",
                                               "user_name",
                                               "user_role",
                                               "user_email",
                                               "user_phone",
                                               "email_signature",
                                               "email_signature_image_name",
                                               "email_signature_image_mime",
                                               "email_signature_image_data",
                                               "email_signature_image_width"};
    EXPECT_EQ(all_keys(), expected);
    const std::vector<std::string> contacts(project_contact_keys().begin(), project_contact_keys().end());
    // The first nine end with "user_phone". The signature and its image fields come after them and
    // are not edited as contacts.
    EXPECT_EQ(contacts, std::vector<std::string>(expected.begin(), expected.begin() + 9));
}

TEST(ProjectInfo, FromFileRebuildsTheFourteenKeysOrTheNameAlone)
{
    for (const FromFileCase& c : from_file_cases()) {
        const Json out = project_info_from_file(parse_json(c.saved_info), parse_json(c.top_level_name));
        const Json expected = parse_json(c.expected);
        EXPECT_EQ(out, expected) << c.what;
        // The keys are compared as a list as well, so that a wrong order shows up plainly and not
        // just as two unequal maps.
        EXPECT_EQ(keys_of(out), keys_of(expected)) << c.what;
    }
}

// The project reader restores the map by the same rule, whatever the file holds.
TEST(ProjectInfo, TheReaderRestoresTheMapByTheSameRule)
{
    kelvoran::testing::TempHome home;
    // The payload is restored from memory, so these cases ask for neither a lock nor a write of
    // the price book.
    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    for (const FromFileCase& c : from_file_cases()) {
        ProjectState source;
        // An empty project supplies a complete payload, and just the two fields under test are
        // replaced. What the reader restores can then be traced to the row.
        Json payload = collect_project_data(source);
        payload["project_info"] = parse_json(c.saved_info);
        payload["project_name"] = parse_json(c.top_level_name);
        // A new state for each row keeps the map of the previous row from showing through.
        ProjectState restored;
        restore_project_payload(restored, payload, options);
        EXPECT_EQ(restored.project_info, parse_json(c.expected)) << c.what;
        EXPECT_EQ(keys_of(restored.project_info), keys_of(parse_json(c.expected))) << c.what;
    }
}

TEST(ProjectInfo, ContactsAreTrimmedAndEveryOtherKeyPassesUnchanged)
{
    // The keys are out of their usual order on purpose, and one of them, "custom", is not among
    // the fourteen, so both the order and the foreign key can be followed through the merge.
    const Json given = parse_json(R"({"email_signature_image_data":"iVBORw0K","project_name":"Old",
        "email_signature":"Best regards","custom":{"a":1},"email_signature_image_width":"240"})");
    // Typed values are trimmed of blanks and tabs. A typed field that is not one of the nine
    // contacts is dropped and does not end up in the map.
    const Json out = project_info_with_contacts(given, {{"project_name", "  New name \t"},
                                                        {"client_email", " client@example.com "},
                                                        {"user_role", "Estimator"},
                                                        {"not_a_contact", "ignored"}});
    // Keys the map had keep their place; the fields it lacked follow in key order.
    EXPECT_EQ(keys_of(out),
              (std::vector<std::string>{"email_signature_image_data", "project_name", "email_signature",
                                        "custom", "email_signature_image_width", "project_address",
                                        "client_name", "client_email", "client_phone", "user_name",
                                        "user_role", "user_email", "user_phone"}));
    // The result has 13 keys: the five given ones and the eight contacts that were missing, as
    // "project_name" was already there. The image name and type are not contacts, so they are not
    // added.
    EXPECT_EQ(out["project_name"], "New name");
    EXPECT_EQ(out["client_email"], "client@example.com");
    EXPECT_EQ(out["user_role"], "Estimator");
    // A field not typed is cleared, not kept.
    EXPECT_EQ(out["client_name"], "");
    EXPECT_EQ(out["email_signature"], "Best regards");
    EXPECT_EQ(out["email_signature_image_data"], "iVBORw0K");
    EXPECT_EQ(out["email_signature_image_width"], "240");
    // A nested value passes through whole, so the merge does not turn foreign entries into text as
    // loading from a file does with numbers.
    EXPECT_EQ(out["custom"], parse_json(R"({"a":1})"));
    EXPECT_FALSE(out.contains("not_a_contact"));
}

TEST(ProjectInfo, ContactsOnSomethingThatIsNoMapStartFromAnEmptyOne)
{
    const std::vector<std::string> keys = all_keys();
    // The nine contacts and "email_signature", the tenth key. The four image keys are not created
    // when the merge starts from nothing.
    const std::vector<std::string> first_ten(keys.begin(), keys.begin() + 10);
    // A null, a list and a plain text are treated alike: nothing of them is carried over, and the
    // typed name is still trimmed.
    for (const char* given : {"null", R"(["x"])", R"("text")"}) {
        const Json out = project_info_with_contacts(parse_json(given), {{"project_name", " P "}});
        EXPECT_EQ(keys_of(out), first_ten) << given;
        EXPECT_EQ(out["project_name"], "P") << given;
        EXPECT_EQ(out["email_signature"], "") << given;
    }
}

TEST(ProjectInfo, TheProjectNameIsTheTrimmedNameOrEmpty)
{
    struct Case
    {
        const char* info;
        const char* name;
    };
    // The \t and \n stand inside raw strings, so it is the JSON parser that turns them into a tab
    // and a line break, which are then trimmed. A number becomes its text, "2024". A missing or
    // null name gives an empty one, and so does a list or a text in place of the map, even when
    // that list holds the word "project_name".
    const std::vector<Case> cases = {
        {R"({"project_name":"  Maja 12  "})", "Maja 12"},
        {R"({"project_name":"\tKodu\n","client_name":"x"})", "Kodu"},
        {R"({"client_name":"x"})", ""},
        {R"({"project_name":""})", ""},
        {R"({"project_name":null})", ""},
        {R"({"project_name":2024})", "2024"},
        {R"(["project_name"])", ""},
        {R"("Maja")", ""},
        {"null", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(project_name(parse_json(c.info)), QString::fromUtf8(c.name)) << c.info;
}
