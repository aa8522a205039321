/*
 * Turns the program's state and a user's question into one blocking web request and reads the
 * answer back as text. ai_context gathers the facts, context_for_request cuts the project data out
 * of a copy when the switch is off, and ai_request_body puts the result beside the question.
 * _ask_openai_help then keeps a fixed order: key and address are checked, the body is built,
 * libcurl sends it, and a 2xx body goes to answer_from_response. The libcurl callbacks share a
 * Download and the caller's stop flag with that call. Failures on the way are thrown as
 * AiHelpError with a text for the user.
 */
#include "kelvoran/services/ai_help.h"

#include "kelvoran/project/item_record.h"
#include "kelvoran/services/mail_transport.h"

#include <QHostAddress>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace kelvoran::services {

// The text is held twice: as a standard string for what(), so generic handlers can log it, and as
// a QString for message(), so the window shows it without converting back.
AiHelpError::AiHelpError(const QString& message)
    : std::runtime_error(message.toStdString())
    , message_(message)
{
}

namespace {

// Adjacent literals are joined without a separator, so each piece needs its own trailing space.
// The text ties the model to the "capabilities" part of the context, which _capability_map
// supplies.
constexpr const char* kSystemInstruction =
    "You are MORVALEN AI Help inside a construction PDF takeoff and budgeting desktop app. Answer "
    "practically and "
    "briefly. Use the provided app context as the source of truth. Do not claim the software can do things "
    "not "
    "listed in capabilities/context. For calculation or budget advice, tell the user to verify quantities "
    "before "
    "sending an offer. If you suggest sublayers, include names, units, calculation methods, and warnings.";

// A text member of a map, "" when it is missing or not text.
std::string text_member(const Json& map, const char* key)
{
    // A value that is no map is accepted and gives "", so callers can pass stored data without
    // checking its shape first.
    if (!map.is_object())
        return {};
    const auto found = map.find(key);
    if (found == map.end() || found->is_null())
        return {};
    if (found->is_string())
        return found->get<std::string>();
    // Numbers and booleans are not dropped but given as their JSON text: a code stored as 123
    // comes back as "123". Lists and maps end up as "".
    if (found->is_number() || found->is_boolean())
        return found->dump();
    return {};
}

// Reduces a stored sublayer to a fixed set of keys. The keys are present even when the source
// lacks them, with "" for texts and null for the percentage, so the model sees the same shape for
// each record.
Json sublayer_record(const Json& sublayer)
{
    // Named so that the reference below has something to bind to when the sublayer has no
    // parameter map. Both branches are const lvalues, so the parameters are not copied.
    const Json empty = Json::object();
    const Json& parameters =
        sublayer.is_object() && sublayer.contains("parameters") && sublayer["parameters"].is_object()
            ? sublayer["parameters"]
            : empty;
    Json record = Json::object();
    record["name"] = text_member(sublayer, "name");
    record["unit"] = text_member(sublayer, "unit");
    record["method"] = text_member(sublayer, "calculation_method");
    record["basis"] = text_member(parameters, "basis");
    record["code"] = text_member(sublayer, "evs_code");
    record["footprint"] = text_member(sublayer, "footprint_mode");
    record["formula"] = text_member(sublayer, "custom_formula");
    record["source_sublayer"] = text_member(parameters, "source_sublayer_name");
    // Null means no usable percentage, which keeps it apart from a real 0. A number is passed on
    // as stored, the text " 12.5 " becomes 12.5, and "abc", a boolean or a value that is not
    // finite stays null.
    Json percent = nullptr;
    if (parameters.contains("percent")) {
        const Json& value = parameters["percent"];
        if (value.is_number() && std::isfinite(value.get<double>()))
            percent = value;
        else if (value.is_string()) {
            bool ok = false;
            const double parsed = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
            if (ok && std::isfinite(parsed))
                percent = parsed;
        }
    }
    record["percent"] = percent;
    return record;
}

// One deleter with two overloads serves both unique_ptr types in _ask_openai_help, so the handle
// and the header list are released on each throw as well as on return.
struct CurlFree
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The sink that on_write fills. The cap has to be set before the transfer: with its default of 0
// the first byte received would already be refused.
struct Download
{
    QByteArray body;
    std::size_t cap = 0;
    bool too_large = false;
};

// Returning fewer bytes than were handed over makes libcurl end the transfer with a write error.
// The too_large flag is what lets the caller tell this case from other write errors.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* download = static_cast<Download*>(user);
    const std::size_t bytes = size * count;
    // Tested before appending, so the buffer does not grow past the cap. With a cap of 1000 and
    // 900 bytes held, a piece of 100 still fits, while one of 101 is refused whole.
    if (download->body.size() + bytes > download->cap) {
        download->too_large = true;
        return 0;
    }
    download->body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

// A result other than 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK. Without a
// flag the request simply cannot be stopped early. The flag is atomic because another thread sets
// it while this one is inside libcurl.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* stop = static_cast<const std::atomic<bool>*>(user);
    return stop != nullptr && stop->load() ? 1 : 0;
}

// Works on the text alone and does no name lookup: apart from localhost, the host has to be a
// literal loopback address. A name that merely resolves to this machine does not count.
bool is_loopback_host(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Picks the codes whose message gets the "Network error" prefix. Timeout and user stop are missing
// here because _ask_openai_help gives them messages of their own before it asks this.
bool is_network_failure(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return true;
    default:
        return false;
    }
}

void wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
}

} // namespace

// The system instruction forbids the model to claim features not listed in the context, so a
// feature missing here is one the model should not mention. The literal is parsed on each call,
// and a slip in its JSON shows only at run time, as an exception.
Json _capability_map()
{
    return Json::parse(R"({
        "general_rule": "AI may explain, check and suggest. The user must confirm any project changes.",
        "tabs": {
            "Measure": "Create and edit measurements on PDF pages.",
            "Earthworks": "Work with excavation and earthwork quantities.",
            "Budget": "Review project, phase, item and sublayer budgets.",
            "Unit Prices": "Maintain prices used by budget rows.",
            "Takeoff Types": "Create reusable item templates and sublayers with calculation methods.",
            "Quote": "Prepare quote/offer outputs from selected rows.",
            "Email": "Send selected rows and attachments to contacts, including viewer files where enabled."
        },
        "takeoff_types": {
            "sublayers": "One item can generate many budget rows with independent unit, code, calculation and footprint settings.",
            "sublayer_percent": "A sublayer can use a percentage of another selected source sublayer. The source is explicitly selected by the user.",
            "custom_formula": "Custom formulas can use available measurement quantities and parameters, but the user should verify units.",
            "pricebook": "Sublayers can be added from or saved to the pricebook/template library."
        },
        "budget": {
            "warnings": "Missing code, missing unit, zero quantity and invalid formula can prevent rows from being useful.",
            "gross_net": "Wall/facade rows may include gross, net and linked opening summaries in comments."
        }
    })");
}

Json _selected_item_summary(const Item& item, int index)
{
    Json summary = Json::object();
    summary["index"] = index;
    summary["name"] = to_utf8(item.name);
    summary["type"] = to_utf8(item.typ);
    summary["unit"] = to_utf8(item.unit);
    summary["code"] = to_utf8(item.evs_code);
    // The full number, not the number of records below: an item with 35 sub-components reports 35
    // and lists the first 20, so the model can see that the list was cut.
    summary["sublayer_count"] = item.subcomponents.size();
    Json records = Json::array();
    const std::size_t shown = std::min<std::size_t>(item.subcomponents.size(), AI_MAX_SUBLAYER_RECORDS);
    for (std::size_t i = 0; i < shown; ++i)
        records.push_back(sublayer_record(item.subcomponents[i]));
    summary["sublayers"] = std::move(records);
    return summary;
}

// Builds the full context, project data included. Leaving data out is the task of
// context_for_request, so a caller that sends this result directly bypasses the user's switch.
Json ai_context(const AiContextInputs& inputs)
{
    Json context = Json::object();
    context["app"] = "MORVALEN";
    context["active_tab"] = to_utf8(inputs.active_tab);
    context["mode"] = to_utf8(inputs.mode);
    context["current_tool"] = "";
    Json standard = Json::object();
    // An empty classification is sent as "General", so the model is not left with a blank
    // standard.
    standard["classification"] =
        inputs.classification.isEmpty() ? std::string("General") : to_utf8(inputs.classification);
    standard["unit_system"] = to_utf8(inputs.unit_system);
    standard["currency"] = to_utf8(inputs.currency);
    context["standard"] = std::move(standard);
    Json project = Json::object();
    project["name"] = inputs.project_info ? text_member(*inputs.project_info, "project_name") : std::string();
    project["pdf_count"] = inputs.pdf_count;
    project["item_count"] = inputs.item_count;
    project["measurement_count"] = inputs.measurement_count;
    project["phase_count"] = inputs.phase_count;
    context["project"] = std::move(project);
    // Null when nothing is selected, the same value context_for_request uses when the data is
    // withheld.
    context["selected_item"] = inputs.selected_item
                                   ? _selected_item_summary(*inputs.selected_item, inputs.selected_index)
                                   : Json(nullptr);
    context["capabilities"] = _capability_map();
    return context;
}

QString context_json_text(const Json& context)
{
    return QString::fromStdString(dump_json(context, 2));
}

Json context_for_request(const Json& context, bool include_project_data)
{
    // The change is made on a copy, so the caller's context stays complete and can be sent in full
    // later.
    Json sent = context;
    if (!include_project_data && sent.is_object()) {
        // The marker tells the model that the data was held back, which an absent key would not.
        // The tab, the mode, the standard and the capabilities are still sent.
        sent["project"] = Json::object({{"omitted", true}});
        sent["selected_item"] = nullptr;
    }
    return sent;
}

// The switch is applied in here, so a caller passes the full context and cannot forget the step.
// Context and question share one user message, with the question last under its own heading.
QByteArray ai_request_body(const QString& model, const QString& question, const Json& context,
                           bool include_project_data)
{
    const std::string user = "Current MORVALEN context:\n" +
                             dump_json(context_for_request(context, include_project_data), 2) +
                             "\n\nUser question:\n" + to_utf8(question);
    Json body = Json::object();
    body["model"] = to_utf8(model);
    // Asks the service not to keep the response for later retrieval.
    body["store"] = false;
    body["input"] = Json::array({Json::object({{"role", "system"}, {"content", kSystemInstruction}}),
                                 Json::object({{"role", "user"}, {"content", user}})});
    return QByteArray::fromStdString(dump_json(body, -1));
}

QString checked_api_key(const QString& key)
{
    const QString trimmed = key.trimmed();
    // Trimming comes first, so a line break picked up at the end of a pasted key is harmless. A
    // key of blanks alone counts as none.
    if (trimmed.isEmpty())
        throw AiHelpError(QStringLiteral("No API key was given."));
    for (const QChar ch : trimmed) {
        // The two Unicode separators are named because they have categories of their own and are
        // not covered by Other_Control.
        if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator ||
            ch == QChar::ParagraphSeparator)
            throw AiHelpError(
                QStringLiteral("The API key contains a line break or another control character."));
    }
    return trimmed;
}

QString ai_base_url()
{
    const QString set = qEnvironmentVariable(AI_BASE_URL_ENVIRONMENT_VARIABLE).trimmed();
    return set.isEmpty() ? QString::fromLatin1(DEFAULT_AI_BASE_URL) : set;
}

// A path in the base address stays in front of the appended one: /proxy gives /proxy/v1/responses.
// Query and fragment are dropped, since the path could not be added after them.
QString ai_endpoint_url(const QString& base_url)
{
    // Strict mode makes a malformed address invalid, where the tolerant default would try to
    // repair it.
    const QUrl url(base_url.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    const bool local_http = scheme == QLatin1String("http") && is_loopback_host(url.host());
    // Plain http passes for a loopback host alone, because the bearer key would otherwise cross
    // the network readable. A user name or password inside the address is refused as well.
    if (!url.isValid() || url.host().isEmpty() || (!https && !local_http) || !url.userInfo().isEmpty())
        throw AiHelpError(QStringLiteral("The AI service address must use https."));
    QString text = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    return text + QStringLiteral("/v1/responses");
}

QString answer_from_response(const QByteArray& body)
{
    // Bytes that are not valid UTF-8 are replaced in this step, so the parser gets valid text. The
    // same text is the last resort at the end.
    const QString text = QString::fromUtf8(body);
    Json data;
    try {
        data = parse_json(to_utf8(text));
    } catch (const std::exception&) {
        throw AiHelpError(QStringLiteral("The AI service's answer is not JSON."));
    }
    if (!data.is_object())
        throw AiHelpError(QStringLiteral("The AI service's answer is not a JSON object."));
    // A blank output_text does not end the search: the parts under output are tried next.
    if (const auto found = data.find("output_text"); found != data.end() && found->is_string()) {
        const QString answer = QString::fromStdString(found->get<std::string>()).trimmed();
        if (!answer.isEmpty())
            return answer;
    }
    QStringList parts;
    if (const auto output = data.find("output"); output != data.end() && output->is_array()) {
        for (const Json& entry : *output) {
            // Entries and parts of another shape are skipped instead of failing the whole answer,
            // so one unknown kind of entry does not hide the text in the others.
            if (!entry.is_object() || !entry.contains("content") || !entry["content"].is_array())
                continue;
            for (const Json& part : entry["content"]) {
                if (!part.is_object())
                    continue;
                const std::string type = text_member(part, "type");
                if (type != "text" && type != "output_text")
                    continue;
                if (!part.contains("text") || !part["text"].is_string())
                    continue;
                const QString piece_text = QString::fromStdString(part["text"].get<std::string>());
                if (!piece_text.isEmpty())
                    parts << piece_text;
            }
        }
    }
    const QString joined = parts.join(QLatin1Char('\n')).trimmed();
    // With no text found, the user gets the raw JSON rather than an empty answer.
    return joined.isEmpty() ? text : joined;
}

// Blocks the calling thread until the answer, a failure or the time limit, so the stop flag has to
// be set from another thread and must outlive the call.
QString _ask_openai_help(const QString& api_key, const QString& model, const QString& question,
                         const Json& context, bool include_project_data, const AiRequestOptions& options)
{
    // Both checks come before anything is sent: a bad key or address never meets the network.
    const QString key = checked_api_key(api_key);
    const std::string endpoint = to_utf8(ai_endpoint_url(options.base_url));
    const bool local = QUrl(QString::fromStdString(endpoint)).scheme() == QLatin1String("http");
    if (!ensure_transport_initialised())
        throw AiHelpError(QStringLiteral("The network transport could not be started."));

    const QByteArray body = ai_request_body(model, question, context, include_project_data);
    std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
    if (!handle)
        throw AiHelpError(QStringLiteral("The network transport could not be started."));
    std::string authorization = "Authorization: Bearer " + to_utf8(key);
    // libcurl copies the string into the list, so the local one is no longer needed after this.
    std::unique_ptr<curl_slist, CurlFree> headers(curl_slist_append(nullptr, authorization.c_str()));
    wipe(authorization);
    if (!headers)
        throw AiHelpError(QStringLiteral("Out of memory."));
    // Appending to a list that is not empty returns the same head, so headers still owns the
    // result. On failure the old list is untouched and is freed by headers.
    curl_slist* grown = curl_slist_append(headers.get(), "Content-Type: application/json");
    if (grown == nullptr)
        throw AiHelpError(QStringLiteral("Out of memory."));

    CURL* h = handle.get();
    char error[CURL_ERROR_SIZE] = {};
    Download download;
    download.cap = options.max_response_bytes;
    // libcurl reads 0 as no limit, so anything that rounds to 0 or below becomes 1 ms. The default
    // of 45.0 s gives 45000.
    const long limit_ms = std::max(1L, static_cast<long>(std::lround(options.timeout_s * 1000.0)));
    curl_easy_setopt(h, CURLOPT_URL, endpoint.c_str());
    // Narrows libcurl to the one scheme that the address check has passed.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, local ? "http" : "https");
    // A redirect would carry the bearer key to wherever the answer points.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // The two checks belong together: this one tests the certificate chain, the next that the
    // certificate was issued for the host called.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string ca_file = to_utf8(options.ca_file);
    if (!ca_file.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
    // The asterisk turns proxies off for this request. A proxy set in the environment would
    // otherwise receive the plain http request, key included.
    if (local)
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the data, so body has to live until
    // curl_easy_perform returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // Covers the whole request, connecting included. The connect limit is set to the same value,
    // so it does not cut in earlier.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limit_ms);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limit_ms);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &download);
    // The progress callback is off by default. Without this line the stop flag would not be looked
    // at.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    // The cast is needed for libcurl's untyped pointer. on_progress turns it back to const and
    // just reads the flag.
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.stop));

    const CURLcode code = curl_easy_perform(h);
    // The buffer holds the more detailed text but can stay empty, in which case the general text
    // for the code is used.
    const QString reason =
        error[0] != '\0' ? QString::fromUtf8(error) : QString::fromUtf8(curl_easy_strerror(code));
    // The order of these checks matters: the specific causes come first, and the last one catches
    // whatever is left with libcurl's own reason.
    if (code == CURLE_ABORTED_BY_CALLBACK)
        throw AiHelpError(QStringLiteral("The AI request was stopped."));
    // The code for this case is a plain write error, which says nothing of the size, so the flag
    // set by on_write is asked.
    if (download.too_large)
        throw AiHelpError(
            QStringLiteral("The AI service's answer is larger than %1 MB.")
                .arg(static_cast<double>(options.max_response_bytes) / (1024.0 * 1024.0), 0, 'g', 3));
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw AiHelpError(
            QStringLiteral("The AI service did not answer within %1 seconds.").arg(options.timeout_s));
    if (is_network_failure(code))
        throw AiHelpError(QStringLiteral("Network error: %1").arg(reason));
    if (code != CURLE_OK)
        throw AiHelpError(reason);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // An HTTP error is a successful transfer for libcurl, so the status needs its own check.
    // Redirects land here too, since they are not followed. The body is cut to keep the message
    // readable.
    if (status < 200 || status >= 300)
        throw AiHelpError(QStringLiteral("OpenAI API error %1: %2")
                              .arg(status)
                              .arg(QString::fromUtf8(download.body).left(AI_ERROR_BODY_CHARS)));
    return answer_from_response(download.body);
}

} // namespace kelvoran::services
