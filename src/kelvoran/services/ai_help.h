#pragma once
// AI help: the compact description of the project sent with the user's question, the request to
// the AI service's responses endpoint through libcurl, and the reading of its answer. The API key
// is only ever passed in: nothing here writes it anywhere, and it travels only over TLS with the
// certificate chain and host checked (plain http only to this machine, for tests).

#include "kelvoran/base/json_io.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kelvoran {
struct Item;
}

namespace kelvoran::services {

inline constexpr const char* DEFAULT_AI_MODEL = "gpt-5-mini";
inline constexpr const char* AI_MODELS[] = {"gpt-5-mini", "gpt-5", "gpt-4.1-mini"};
inline constexpr const char* AI_KEY_ENVIRONMENT_VARIABLE = "OPENAI_API_KEY";
// The service's address: this variable when set and not blank, else the public address.
inline constexpr const char* AI_BASE_URL_ENVIRONMENT_VARIABLE = "MORVALEN_AI_BASE_URL";
inline constexpr const char* DEFAULT_AI_BASE_URL = "https://api.openai.com";
inline constexpr double AI_REQUEST_TIMEOUT_S = 45.0;
// An answer is text for a person to read: anything past this is refused, not buffered.
inline constexpr std::size_t AI_MAX_RESPONSE_BYTES = 4u * 1024u * 1024u;
inline constexpr int AI_MAX_SUBLAYER_RECORDS = 20;
inline constexpr int AI_ERROR_BODY_CHARS = 900;

class AiHelpError : public std::runtime_error
{
public:
    explicit AiHelpError(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

// ---- The context --------------------------------------------------------------------------------

// The fixed description of what the program can do, sent unchanged.
Json _capability_map();

// One item's summary: index, name, type, unit, code, the number of its sub-components and records
// of the first 20 of them.
Json _selected_item_summary(const Item& item, int index);

// What the context is built from; the window fills it on the GUI thread.
struct AiContextInputs
{
    QString active_tab;
    QString mode;
    QString classification;
    QString unit_system;
    QString currency;
    // The window's project_info; a value that is no map gives an empty name.
    const Json* project_info = nullptr;
    std::size_t pdf_count = 0;
    std::size_t item_count = 0;
    std::size_t measurement_count = 0;
    std::size_t phase_count = 0;
    // The selected item and its index, or none.
    const Item* selected_item = nullptr;
    int selected_index = -1;
};
// app, active_tab, mode, current_tool, standard, project, selected_item, capabilities, in order.
Json ai_context(const AiContextInputs& inputs);

// The context as shown and sent: indent 2, non-ASCII kept.
QString context_json_text(const Json& context);

// ---- The request --------------------------------------------------------------------------------

// The context as sent: with the switch off, project becomes {"omitted": true} and selected_item null.
Json context_for_request(const Json& context, bool include_project_data);
// {"model", "store": false, "input": [system message, user message]} as UTF-8 JSON.
QByteArray ai_request_body(const QString& model, const QString& question, const Json& context,
                           bool include_project_data);

// The key as sent: trimmed; a line break or other control character inside it is refused (it
// would end the Authorization header and start another).
QString checked_api_key(const QString& key);

// The address setting: MORVALEN_AI_BASE_URL when set and not blank, else the public address.
QString ai_base_url();
// The endpoint for a base address: "/v1/responses" appended; throws AiHelpError unless the base is
// https, or http to this machine (127.0.0.0/8, ::1, localhost).
QString ai_endpoint_url(const QString& base_url);

struct AiRequestOptions
{
    QString base_url = QString::fromLatin1(DEFAULT_AI_BASE_URL);
    double timeout_s = AI_REQUEST_TIMEOUT_S;
    std::size_t max_response_bytes = AI_MAX_RESPONSE_BYTES;
    // Set from another thread to end the request within about a second.
    const std::atomic<bool>* stop = nullptr;
    // Extra certificate authorities to trust (tests); the system's are always used.
    QString ca_file;
};

// The answer of a response body: output_text when not blank, else the text parts of output joined
// by line breaks, else the whole body. Throws AiHelpError for a body that is no JSON object.
QString answer_from_response(const QByteArray& body);

// One request; the answer, or AiHelpError with the message the user sees after "AI request failed:".
QString _ask_openai_help(const QString& api_key, const QString& model, const QString& question,
                         const Json& context, bool include_project_data, const AiRequestOptions& options = {});

} // namespace kelvoran::services
