// AI help without a window: the context, the request body, the answer rules, the address and key
// rules, and requests to a local http.server the test starts on 127.0.0.1.

#include "kelvoran/project/item_record.h"
#include "kelvoran/services/ai_help.h"

#include "ai_test_server.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <thread>

namespace kelvoran::services {
namespace {

Item item_with_sublayers(int count)
{
    Item item;
    item.name = QStringLiteral("Partition wall");
    item.typ = QStringLiteral("wall");
    item.unit = QStringLiteral("m²");
    item.evs_code = QStringLiteral("117");
    for (int i = 0; i < count; ++i) {
        Json sub = Json::object({{"name", "Layer " + std::to_string(i + 1)},
                                 {"unit", "m2"},
                                 {"evs_code", "1170000" + std::to_string(100 + i)},
                                 {"calculation_method", "area"},
                                 {"footprint_mode", "both_sides"},
                                 {"custom_formula", "A*2"}});
        if (i == 1)
            sub["parameters"] = Json::object({{"percent", 15}, {"source_sublayer_name", "Layer 1"}});
        if (i == 2)
            sub["parameters"] = Json::object({{"percent", "not a number"}});
        item.subcomponents.push_back(sub);
    }
    return item;
}

std::vector<std::string> keys_of(const Json& map)
{
    std::vector<std::string> out;
    for (const auto& [key, value] : map.items())
        out.push_back(key);
    return out;
}

AiContextInputs inputs_for(const Json& info, const Item* item)
{
    AiContextInputs inputs;
    inputs.active_tab = QStringLiteral("Takeoff Types");
    inputs.mode = QStringLiteral("polygon");
    inputs.unit_system = QStringLiteral("metric");
    inputs.currency = QStringLiteral("EUR");
    inputs.project_info = &info;
    inputs.pdf_count = 2;
    inputs.item_count = 3;
    inputs.measurement_count = 40;
    inputs.phase_count = 1;
    inputs.selected_item = item;
    inputs.selected_index = item ? 2 : -1;
    return inputs;
}

TEST(AiHelpContext, CarriesCountsTheSelectedItemAndAtMostTwentySublayers)
{
    const Item item = item_with_sublayers(25);
    const Json info = Json::object({{"project_name", "Tamme tänav 5"}, {"user_email", "me@example.com"}});
    const Json context = ai_context(inputs_for(info, &item));
    EXPECT_EQ(keys_of(context),
              (std::vector<std::string>{"app", "active_tab", "mode", "current_tool", "standard", "project",
                                        "selected_item", "capabilities"}));
    EXPECT_EQ(context["app"], "MORVALEN");
    EXPECT_EQ(context["current_tool"], "");
    EXPECT_EQ(context["standard"], Json::parse(R"({"classification": "General", "unit_system": "metric",
                                                   "currency": "EUR"})"));
    EXPECT_EQ(context["project"], Json::parse(R"({"name": "Tamme tänav 5", "pdf_count": 2, "item_count": 3,
                                                  "measurement_count": 40, "phase_count": 1})"));
    const Json& selected = context["selected_item"];
    EXPECT_EQ(selected["index"], 2);
    EXPECT_EQ(selected["unit"], "m²");
    EXPECT_EQ(selected["code"], "117");
    EXPECT_EQ(selected["sublayer_count"], 25);
    ASSERT_EQ(selected["sublayers"].size(), 20u);
    EXPECT_EQ(keys_of(selected["sublayers"][0]),
              (std::vector<std::string>{"name", "unit", "method", "basis", "code", "footprint", "formula",
                                        "source_sublayer", "percent"}));
    EXPECT_EQ(selected["sublayers"][0]["method"], "area");
    EXPECT_EQ(selected["sublayers"][0]["percent"], nullptr);
    EXPECT_EQ(selected["sublayers"][1]["percent"], 15);
    EXPECT_EQ(selected["sublayers"][1]["source_sublayer"], "Layer 1");
    EXPECT_EQ(selected["sublayers"][2]["percent"], nullptr);
    EXPECT_EQ(selected["sublayers"][19]["name"], "Layer 20");
    EXPECT_EQ(context["capabilities"], _capability_map());
    EXPECT_EQ(context["capabilities"]["tabs"].size(), 7u);
    // Only the project name is taken from the project information.
    EXPECT_EQ(context_json_text(context).indexOf(QStringLiteral("me@example.com")), -1);
    // Non-ASCII characters are kept in the preview, with an indent of two.
    EXPECT_TRUE(context_json_text(context).contains(QStringLiteral("\"name\": \"Tamme tänav 5\"")));
    EXPECT_TRUE(context_json_text(context).startsWith(QStringLiteral("{\n  \"app\": \"MORVALEN\"")));

    // No selection: null; project information that is no map: an empty name.
    const Json not_a_map = Json::array();
    const Json bare = ai_context(inputs_for(not_a_map, nullptr));
    EXPECT_TRUE(bare["selected_item"].is_null());
    EXPECT_EQ(bare["project"]["name"], "");
}

TEST(AiHelpContext, TheRequestBodyHoldsTheContextAsPreviewedOrWithoutTheProject)
{
    const Item item = item_with_sublayers(3);
    const Json info = Json::object({{"project_name", "Maja"}});
    const Json context = ai_context(inputs_for(info, &item));
    for (const bool include : {true, false}) {
        const Json body =
            Json::parse(ai_request_body("gpt-5", "How do I  add a wall?", context, include).toStdString());
        EXPECT_EQ(keys_of(body), (std::vector<std::string>{"model", "store", "input"}));
        EXPECT_EQ(body["model"], "gpt-5");
        EXPECT_EQ(body["store"], false);
        ASSERT_EQ(body["input"].size(), 2u);
        EXPECT_EQ(body["input"][0]["role"], "system");
        EXPECT_TRUE(
            QString::fromStdString(body["input"][0]["content"].get<std::string>())
                .startsWith(QStringLiteral("You are MORVALEN AI Help inside a construction PDF takeoff")));
        EXPECT_EQ(body["input"][1]["role"], "user");
        const QString user = QString::fromStdString(body["input"][1]["content"].get<std::string>());
        const Json sent = context_for_request(context, include);
        EXPECT_EQ(user, QStringLiteral("Current MORVALEN context:\n") + context_json_text(sent) +
                            QStringLiteral("\n\nUser question:\nHow do I  add a wall?"));
        if (include) {
            EXPECT_EQ(sent, context);
        } else {
            EXPECT_EQ(sent["project"], Json::parse(R"({"omitted": true})"));
            EXPECT_TRUE(sent["selected_item"].is_null());
            for (const char* key : {"app", "active_tab", "mode", "current_tool", "standard", "capabilities"})
                EXPECT_EQ(sent[key], context[key]) << key;
        }
    }
}

TEST(AiHelpAnswer, TakesOutputTextThenTextPartsThenTheWholeBody)
{
    struct Case
    {
        const char* body;
        const char* answer;
    };
    const Case cases[] = {
        {R"({"output_text": "  Done.  "})", "Done."},
        {R"({"output_text": " ", "output": [{"content": [{"type": "output_text", "text": "A"},
            {"type": "text", "text": "B"}, {"type": "image", "text": "C"}]}, {"content": [{"type": "text", "text": ""}]}]})",
         "A\nB"},
        // Members of the wrong type are passed over, never trusted.
        {R"({"output_text": ["x"], "output": {"content": []}})",
         R"({"output_text": ["x"], "output": {"content": []}})"},
        {R"({"output": [1, "s", {"content": {"type": "text"}}, {"content": [{"type": 3, "text": "n"}, {"type": "text", "text": 4}]}]})",
         R"({"output": [1, "s", {"content": {"type": "text"}}, {"content": [{"type": 3, "text": "n"}, {"type": "text", "text": 4}]}]})"},
        {R"({"id": "r"})", R"({"id": "r"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer_from_response(QByteArray(c.body)), QString::fromUtf8(c.answer)) << c.body;
    for (const char* bad : {"[1]", "\"text\"", "42", "null", "<html>", ""}) {
        EXPECT_THROW(answer_from_response(QByteArray(bad)), AiHelpError) << bad;
    }
}

TEST(AiHelpRequest, OnlyHttpsOrLoopbackHttpAndKeysWithoutControlCharacters)
{
    struct Case
    {
        const char* base;
        const char* endpoint; // empty: refused
    };
    const Case cases[] = {
        {"https://api.openai.com", "https://api.openai.com/v1/responses"},
        {" https://proxy.example/openai/ ", "https://proxy.example/openai/v1/responses"},
        {"HTTPS://api.openai.com", "https://api.openai.com/v1/responses"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1/responses"},
        {"http://127.5.0.1:8080/x", "http://127.5.0.1:8080/x/v1/responses"},
        {"http://localhost:9", "http://localhost:9/v1/responses"},
        {"http://[::1]:9", "http://[::1]:9/v1/responses"},
        {"http://api.openai.com", ""},
        {"http://10.0.0.1:80", ""},
        {"http://127.0.0.1.example.com", ""},
        {"ftp://127.0.0.1", ""},
        {"file:///etc/passwd", ""},
        {"https://user:secret@api.openai.com", ""},
        {"api.openai.com", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        if (*c.endpoint) {
            EXPECT_EQ(ai_endpoint_url(QString::fromUtf8(c.base)), QString::fromUtf8(c.endpoint)) << c.base;
        } else {
            try {
                ai_endpoint_url(QString::fromUtf8(c.base));
                ADD_FAILURE() << "accepted " << c.base;
            } catch (const AiHelpError& error) {
                EXPECT_EQ(error.message(), "The AI service address must use https.") << c.base;
            }
        }
    }
    // The same check stops a request before anything is sent.
    AiRequestOptions options;
    options.base_url = QStringLiteral("http://api.openai.com");
    try {
        _ask_openai_help("sk-test", "gpt-5-mini", "q", Json::object(), true, options);
        ADD_FAILURE() << "sent over http";
    } catch (const AiHelpError& error) {
        EXPECT_EQ(error.message(), "The AI service address must use https.");
    }

    EXPECT_EQ(checked_api_key(QStringLiteral("  sk-abc123 \r\n")), "sk-abc123");
    for (const QString& bad : {QStringLiteral("sk-a\nInjected: 1"), QStringLiteral("sk-a\rb"),
                               QStringLiteral("sk\tb"), QStringLiteral("sk\x01x"),
                               QString(QStringLiteral("sk")) + QChar(0x2028) + "x", QStringLiteral("   ")})
        EXPECT_THROW(checked_api_key(bad), AiHelpError) << bad.toStdString();

    qputenv(AI_BASE_URL_ENVIRONMENT_VARIABLE, "  http://127.0.0.1:5/x ");
    EXPECT_EQ(ai_base_url(), "http://127.0.0.1:5/x");
    qputenv(AI_BASE_URL_ENVIRONMENT_VARIABLE, "   ");
    EXPECT_EQ(ai_base_url(), "https://api.openai.com");
    qunsetenv(AI_BASE_URL_ENVIRONMENT_VARIABLE);
    EXPECT_EQ(ai_base_url(), "https://api.openai.com");
}

class AiHelpServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!server.running())
            GTEST_SKIP() << server.error().toStdString();
    }

    // The answer, or "failed: <message>".
    QString ask(const QString& shape, const QString& key = QStringLiteral("sk-test"), double timeout_s = 10.0,
                const std::atomic<bool>* stop = nullptr)
    {
        AiRequestOptions options;
        options.base_url = server.base(shape);
        options.timeout_s = timeout_s;
        options.stop = stop;
        try {
            return _ask_openai_help(key, "gpt-5-mini", "What next?", context, true, options);
        } catch (const AiHelpError& error) {
            return QStringLiteral("failed: ") + error.message();
        }
    }

    kelvoran::test::AiTestServer server;
    Json context = Json::parse(R"({"app": "MORVALEN", "project": {"name": "Söögituba"}})");
};

TEST_F(AiHelpServer, AnswersInEachShapeAndTheRequestAsRecorded)
{
    struct Case
    {
        const char* shape;
        QString answer;
    };
    const Case cases[] = {
        {"text", QStringLiteral("Use the Measure tab.")},
        {"parts", QStringLiteral("First line.\nSecond line.")},
        {"raw", QStringLiteral(R"({"id": "resp_1", "output": []})")},
        {"badutf8", QStringLiteral("café \uFFFD ok")},
        {"wrong", QStringLiteral("failed: ")},
        {"array", QStringLiteral("failed: The AI service's answer is not a JSON object.")},
        {"notjson", QStringLiteral("failed: The AI service's answer is not JSON.")},
        // A redirect is not followed: the key would go along to wherever it points.
        {"redirect", QStringLiteral("failed: OpenAI API error 302: ")},
    };
    for (const Case& c : cases) {
        const QString got = ask(QString::fromLatin1(c.shape));
        if (QLatin1String(c.shape) == QLatin1String("wrong"))
            EXPECT_TRUE(got.startsWith(QStringLiteral("{\"output_text\": 7"))) << got.toStdString();
        else
            EXPECT_EQ(got, c.answer) << c.shape;
    }

    const std::vector<QJsonObject> requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    const QJsonObject first = requests.front();
    EXPECT_EQ(first["path"].toString(), "/text/v1/responses");
    const QJsonObject headers = first["headers"].toObject();
    EXPECT_EQ(headers["authorization"].toString(), "Bearer sk-test");
    EXPECT_EQ(headers["content-type"].toString(), "application/json");
    const QByteArray expected_body = ai_request_body("gpt-5-mini", "What next?", context, true);
    EXPECT_EQ(first["body"].toString(), QString::fromUtf8(expected_body));
}

TEST_F(AiHelpServer, ErrorsNameTheStatusTheLimitAndTheNetwork)
{
    // A 401 with a long body: the status and the first 900 characters of the body.
    const QString unauthorized = ask(QStringLiteral("unauthorized"));
    EXPECT_EQ(unauthorized,
              QStringLiteral("failed: OpenAI API error 401: {\"error\": \"") + QString(889, QChar(0x00E4)));

    // 100 MB is refused past the cap, not buffered.
    EXPECT_EQ(ask(QStringLiteral("big")), "failed: The AI service's answer is larger than 4 MB.");

    // A stall ends at the limit.
    EXPECT_EQ(ask(QStringLiteral("stall"), QStringLiteral("sk-test"), 1.0),
              "failed: The AI service did not answer within 1 seconds.");

    // A stop asked from another thread ends a stalled request long before its limit.
    std::atomic<bool> stop{false};
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(QStringLiteral("stall"), QStringLiteral("sk-test"), 40.0, &stop),
              "failed: The AI request was stopped.");
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    // A refused connection: a port that was listening a moment ago and is closed now.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closed_port = probe.serverPort();
    probe.close();
    AiRequestOptions options;
    options.base_url = QStringLiteral("http://127.0.0.1:%1").arg(closed_port);
    try {
        _ask_openai_help("sk-test", "gpt-5-mini", "q", context, true, options);
        ADD_FAILURE() << "no error";
    } catch (const AiHelpError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Network error: ")))
            << error.message().toStdString();
    }

    // Keys with a line break inside are refused before anything reaches the server.
    const std::size_t before = server.requests().size();
    EXPECT_EQ(ask(QStringLiteral("text"), QStringLiteral("sk-a\nX-Injected: yes")),
              "failed: The API key contains a line break or another control character.");
    EXPECT_EQ(server.requests().size(), before);
    // Blanks and line breaks around the key are trimmed.
    EXPECT_EQ(ask(QStringLiteral("text"), QStringLiteral("  sk-trim\n")), "Use the Measure tab.");
    EXPECT_EQ(server.requests().back()["headers"].toObject()["authorization"].toString(), "Bearer sk-trim");
}

} // namespace
} // namespace kelvoran::services
