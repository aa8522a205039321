/*
 * Works out which items, sub-components, earthworks and PDFs belong in a viewer file for an email
 * selection, and checks a finished viewer payload. Measurement ids and entries that carry indexes
 * are taken directly; an entry without usable indexes is reduced to a code, name and unit and
 * compared with budget rows, items and earthworks. ScopeBuilder gathers the hits, and finish must
 * come last, as it settles items taken both whole and in part. The payload check is independent of
 * the builder and throws EmailViewerError at the first rule broken.
 */
#include "kelvoran/exports/email_viewer.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/exports/bid_attachments.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <cmath>

namespace kelvoran {

namespace {

// Accepts 3 and 3.0 but not 3.5 or the text "3". The 1e15 limit keeps the cast of a float within
// the range of long long.
std::optional<long long> whole_number(const Json& value)
{
    if (value.is_number_integer())
        return value.get<long long>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15)
            return static_cast<long long>(d);
    }
    return std::nullopt;
}

QString normalized_name(const QString& name)
{
    return name.simplified().toLower();
}

// Either code may be the longer one: "11" and "112" match in both directions, so a group code
// finds its details and a detail its group. The comparison goes by characters, and an empty code
// on either side matches nothing.
bool codes_match(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && (a == b || a.startsWith(b) || b.startsWith(a));
}

// A missing name on either side does not object, which leaves the decision to the codes. Otherwise
// one name must contain the other, ignoring case and extra blanks.
bool names_match(const QString& a, const QString& b)
{
    const QString x = normalized_name(a);
    const QString y = normalized_name(b);
    return x.isEmpty() || y.isEmpty() || x.contains(y) || y.contains(x);
}

// What an entry without indexes asks for. The unit takes no part in matches; only the budget rows
// compare it.
struct Wanted
{
    QString code;
    QString name;
    QString unit;

    bool matches(const QString& other_code, const QString& other_name) const
    {
        return codes_match(code, other_code) && names_match(name, other_name);
    }
};

std::optional<Wanted> wanted_of(const Json& entry)
{
    Wanted wanted{json_string(entry, "code").trimmed(), json_string(entry, "name").trimmed(),
                  json_string(entry, "unit").trimmed()};
    const QString label = json_string(entry, "label").trimmed();
    // The label stands in for a missing code only when its first word looks like one: "1.12
    // Excavation - Zone A" gives code "1.12" and name "Excavation - Zone A", which the cut at the
    // dash below shortens to "Excavation".
    if (wanted.code.isEmpty() && !label.isEmpty()) {
        const qsizetype blank = label.indexOf(QLatin1Char(' '));
        const QString first = blank < 0 ? label : label.left(blank);
        if (digits_and_points(first)) {
            wanted.code = first;
            if (wanted.name.isEmpty())
                wanted.name = blank < 0 ? QString() : label.mid(blank + 1).trimmed();
        }
    }
    if (wanted.name.isEmpty())
        wanted.name = label;
    if (!wanted.unit.isEmpty())
        wanted.name =
            _clean_budget_excel_description(wanted.name, entry.value("quantity", Json(nullptr)), wanted.unit);
    // Cuts at the last " - " only, so "A - B - C" keeps "A - B". A hyphen without blanks around it
    // is part of the name.
    const qsizetype dash = wanted.name.lastIndexOf(QStringLiteral(" - "));
    if (dash >= 0)
        wanted.name = wanted.name.left(dash).trimmed();
    if (wanted.code.isEmpty() && wanted.name.isEmpty())
        return std::nullopt;
    return wanted;
}

// The order of the keys is their priority; a value of blanks counts as missing and the next key is
// tried.
QString first_text(const Json& map, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString value = json_string(map, key).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Collects the scope over any number of take and match calls, in sets, so repeated hits do no
// harm. It keeps a reference to the sources, which must outlive it; source lists that are null are
// skipped.
class ScopeBuilder
{
public:
    explicit ScopeBuilder(const EmailViewerSources& sources)
        : sources_(sources)
    {
        // Gathers the PDFs of each item once, so that take_item need not go through all
        // measurements every time.
        if (sources.measurements) {
            for (const Measurement& m : *sources.measurements) {
                const int item = safe_measurement_item_idx(m);
                if (item >= 0 && !m.pdf_path.isEmpty())
                    pdfs_of_item_[item].insert(m.pdf_path);
            }
        }
    }

    // Indexes outside the item list are ignored, so callers may pass them unchecked. An item
    // brings the PDFs of all its measurements. whole records that the item is wanted with all its
    // sub-components, which finish lets win over single choices.
    void take_item(int index, bool whole)
    {
        if (!sources_.items || index < 0 || index >= static_cast<int>(sources_.items->size()))
            return;
        scope_.items.insert(index);
        if (whole)
            whole_.insert(index);
        for (const QString& pdf : pdfs_of_item_.value(index))
            scope_.pdfs.insert(pdf);
    }

    void take_sub(int item, int sub)
    {
        if (!sources_.items || item < 0 || item >= static_cast<int>(sources_.items->size()) || sub < 0)
            return;
        // The item joins the scope but is not marked whole, otherwise finish would drop the choice
        // just recorded.
        choice_[item].insert(sub);
        take_item(item, false);
    }

    void take_measurement(int id)
    {
        if (!sources_.measurements)
            return;
        for (const Measurement& m : *sources_.measurements) {
            if (m.id != id)
                continue;
            const int item = safe_measurement_item_idx(m);
            // The item is not marked whole, so sub-components chosen by another entry still narrow
            // it.
            if (item >= 0)
                take_item(item, false);
            // Needed for a measurement without an item, whose PDF take_item would not bring in.
            if (!m.pdf_path.isEmpty())
                scope_.pdfs.insert(m.pdf_path);
            return;
        }
    }

    // All three sources are searched even after a hit, and their hits add up.
    void match(const Wanted& wanted)
    {
        match_budget_rows(wanted);
        match_items(wanted);
        match_earthworks(wanted);
    }

    ViewerExportScope finish()
    {
        // Whole beats part: if one entry picks sub-component 2 of item 4 and another takes item 4
        // entirely, the choice for item 4 is removed here. This can only be settled once all
        // entries are in.
        for (int item : whole_)
            choice_.erase(item);
        // No choice means every sub-component of every item.
        if (!choice_.empty())
            scope_.sublayers = std::move(choice_);
        // Moves the result out, so the builder is spent after this call.
        return std::move(scope_);
    }

private:
    void match_budget_rows(const Wanted& wanted)
    {
        if (!sources_.rows)
            return;
        for (std::size_t r = 0; r < sources_.rows->size(); ++r) {
            const BudgetRow& row = (*sources_.rows)[r];
            // Code, name and unit are read from cells 0, 1 and 3, so shorter rows cannot be
            // compared.
            if (row.size() < 4)
                continue;
            const QString unit = row[3].text().trimmed();
            // Units rule a row out only when both sides have one and they differ; they are
            // compared exactly, including case.
            if (!wanted.unit.isEmpty() && !unit.isEmpty() && wanted.unit != unit)
                continue;
            if (!wanted.matches(row[0].text().trimmed(), row[1].text().trimmed()))
                continue;
            // Both lists run parallel to the rows but may be shorter, hence the index checks. A
            // row can point to one item here and to several through its sources below; all of them
            // are taken whole.
            if (sources_.row_to_item && r < sources_.row_to_item->size() && (*sources_.row_to_item)[r])
                take_item(*(*sources_.row_to_item)[r], true);
            if (sources_.row_sources && r < sources_.row_sources->size())
                for (int source : (*sources_.row_sources)[r])
                    if (source >= 0)
                        take_item(source, true);
        }
    }

    void match_items(const Wanted& wanted)
    {
        if (!sources_.items)
            return;
        for (std::size_t i = 0; i < sources_.items->size(); ++i) {
            const Item& item = (*sources_.items)[i];
            QString code = item.evs_class.trimmed();
            if (code.isEmpty())
                code = item.evs_code.trimmed();
            if (wanted.matches(code, item.name.trimmed())) {
                take_item(static_cast<int>(i), true);
                // The sub-components need no look once the item is whole, since finish would
                // discard a choice among them.
                continue;
            }
            for (std::size_t s = 0; s < item.subcomponents.size(); ++s) {
                const Json& sub = item.subcomponents[s];
                if (!sub.is_object())
                    continue;
                // A sub-component without a code of its own inherits the item's. One with its own
                // code can match where the item did not: for an item "11" with a sub-component
                // "231", an entry for "231" takes just that part.
                QString sub_code = first_text(sub, {"budget_code", "viewer_code", "evs_class", "evs_code"});
                if (sub_code.isEmpty())
                    sub_code = code;
                QString sub_name =
                    first_text(sub, {"budget_name", "viewer_name", "display_name", "layer_name", "name"});
                // The name inside the parameters is used only when none of the direct name keys
                // holds text, and the item's name comes last.
                if (sub_name.isEmpty() && sub.contains("parameters"))
                    sub_name = json_string(sub["parameters"], "name").trimmed();
                if (sub_name.isEmpty())
                    sub_name = item.name.trimmed();
                if (wanted.matches(sub_code, sub_name))
                    take_sub(static_cast<int>(i), static_cast<int>(s));
            }
        }
    }

    void match_earthworks(const Wanted& wanted)
    {
        if (!sources_.earthworks)
            return;
        for (const EarthworkMeasurement& earthwork : *sources_.earthworks) {
            QString code = earthwork.evs_class.trimmed();
            if (code.isEmpty())
                code = earthwork.evs_code.trimmed();
            bool hit = wanted.matches(code, earthwork.name.trimmed());
            // One matching sub-component is enough, as an earthwork is taken as a whole; the loop
            // ends at the first hit.
            for (std::size_t s = 0; !hit && s < earthwork.subcomponents.size(); ++s) {
                const Json& sub = earthwork.subcomponents[s];
                if (!sub.is_object())
                    continue;
                QString sub_code = first_text(sub, {"budget_code", "evs_class", "evs_code"});
                if (sub_code.isEmpty())
                    sub_code = code;
                QString sub_name = first_text(sub, {"budget_name", "display_name", "layer_name", "name"});
                if (sub_name.isEmpty())
                    sub_name = earthwork.name.trimmed();
                hit = wanted.matches(sub_code, sub_name);
            }
            if (!hit)
                continue;
            // An id of 0 is not recorded as an earthwork, but its PDF still joins the scope below.
            if (earthwork.id != 0)
                scope_.earthworks.insert(earthwork.id);
            if (!earthwork.pdf_path.isEmpty())
                scope_.pdfs.insert(earthwork.pdf_path);
        }
    }

    const EmailViewerSources& sources_;
    QHash<int, QSet<QString>> pdfs_of_item_;
    ViewerExportScope scope_;
    std::set<int> whole_;
    std::map<int, std::set<int>> choice_;
};

} // namespace

ViewerExportScope _viewer_scope_for_email_selection(const std::vector<int>& measurement_ids,
                                                    const std::vector<Json>& entries,
                                                    const EmailViewerSources& sources)
{
    ScopeBuilder builder(sources);
    for (int id : measurement_ids)
        builder.take_measurement(id);
    for (const Json& entry : entries) {
        if (!entry.is_object())
            continue;
        // Becomes true once the entry holds a usable index. Indexes take precedence over text, so
        // such an entry is never searched by code and name, which could pull in similar items.
        bool direct = false;
        if (entry.contains("item_idx")) {
            if (const auto item = whole_number(entry["item_idx"]); item && *item >= 0) {
                builder.take_item(static_cast<int>(*item), true);
                direct = true;
            }
        }
        if (entry.contains("sub_refs") && entry["sub_refs"].is_array()) {
            for (const Json& ref : entry["sub_refs"]) {
                if (!ref.is_array() || ref.size() != 2)
                    continue;
                const auto item = whole_number(ref[0]);
                const auto sub = whole_number(ref[1]);
                // The upper limits keep both casts within int. Pairs that fail are skipped one by
                // one and the remaining ones still count.
                if (item && sub && *item >= 0 && *sub >= 0 && *item < 1000000000 && *sub < 1000000000) {
                    builder.take_sub(static_cast<int>(*item), static_cast<int>(*sub));
                    direct = true;
                }
            }
        }
        // Entries that yield neither a code nor a name are passed over silently.
        if (!direct)
            if (const auto wanted = wanted_of(entry))
                builder.match(*wanted);
    }
    return builder.finish();
}

void _validate_email_viewer_payload(const Json& payload)
{
    // fail always throws, so the code after a check may rely on what it established; moving a
    // check up can break the access it depends on.
    auto fail = [](const QString& text) { throw EmailViewerError(text.toStdString()); };
    if (!payload.is_object())
        fail(QStringLiteral("Viewer file payload is not a JSON object."));
    if (json_string(payload, "file_type").trimmed() != QLatin1String("morvalen_viewer_project"))
        fail(QStringLiteral("Viewer file payload has an invalid file type."));
    if (!payload.contains("pdf_embedded") || !payload["pdf_embedded"].is_object() ||
        payload["pdf_embedded"].empty())
        fail(QStringLiteral("Viewer file does not contain embedded PDFs."));
    const Json& embedded = payload["pdf_embedded"];
    Json order;
    // The first non-empty list wins, pdf_order before pdfs. When neither is there, the keys of the
    // embedded PDFs serve as the order.
    for (const char* key : {"pdf_order", "pdfs"}) {
        if (payload.contains(key) && payload[key].is_array() && !payload[key].empty()) {
            order = payload[key];
            break;
        }
    }
    if (order.is_null()) {
        order = Json::array();
        for (const auto& [key, value] : embedded.items())
            order.push_back(key);
    }
    if (!order.is_array() || order.empty())
        fail(QStringLiteral("Viewer file does not contain a PDF order."));
    for (const Json& key_value : order) {
        // An entry that is not a string is looked up as an empty key, so it normally ends in the
        // missing data message below.
        const QString key =
            key_value.is_string() ? QString::fromStdString(key_value.get<std::string>()) : QString();
        const std::string utf8 = key.toStdString();
        const Json* entry = embedded.contains(utf8) ? &embedded[utf8] : nullptr;
        const QString data = entry ? json_string(*entry, "data").trimmed() : QString();
        if (data.isEmpty())
            fail(QStringLiteral("Viewer file is missing embedded PDF data for %1.").arg(key));
        // Decoding is strict: without this option Qt skips characters that are not base64, and
        // damaged data would pass as a shorter file.
        const auto decoded =
            QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail(QStringLiteral("Embedded PDF data is not valid base64 for %1.").arg(key));
        // Looks only at the first four bytes; the rest of the PDF is not parsed.
        if (!decoded.decoded.startsWith("%PDF"))
            fail(QStringLiteral("Embedded PDF data is not a valid PDF for %1.").arg(key));
    }
    const std::pair<const char*, const char*> lists[] = {
        {"items", "Viewer file items are missing."},
        {"measurements", "Viewer file measurements are missing."},
        {"earthworks", "Viewer file earthworks are missing."}};
    // The three lists must exist but may be empty; the next check then wants at least one
    // measurement or earthwork.
    for (const auto& [key, text] : lists)
        if (!payload.contains(key) || !payload[key].is_array())
            fail(QString::fromLatin1(text));
    const Json& measurements = payload["measurements"];
    if (measurements.empty() && payload["earthworks"].empty())
        fail(QStringLiteral("Viewer file has no measurements for the current selection."));
    const std::size_t item_count = payload["items"].size();
    int n = 0;
    for (const Json& m : measurements) {
        // Counted from 1, for the messages only.
        ++n;
        if (!m.is_object())
            fail(QStringLiteral("Viewer measurement %1 is invalid.").arg(n));
        const QString pdf = json_string(m, "pdf_path").trimmed();
        // The path must equal a key of the embedded PDFs once blanks around it are trimmed.
        if (pdf.isEmpty() || !embedded.contains(pdf.toStdString()))
            fail(QStringLiteral("Viewer measurement %1 points to a PDF that is not embedded.").arg(n));
        const auto item = m.contains("item_idx") ? whole_number(m["item_idx"]) : std::nullopt;
        // Indexes refer to the payload's own item list: with 3 items, 0 to 2 are valid. The test
        // for negatives must come before the cast, which would turn -1 into a huge number.
        if (!item || *item < 0 || static_cast<std::size_t>(*item) >= item_count)
            fail(QStringLiteral("Viewer measurement %1 points to a missing item.").arg(n));
        if (!m.contains("points") || !m["points"].is_array() || m["points"].empty())
            fail(QStringLiteral("Viewer measurement %1 has no points.").arg(n));
    }
}

} // namespace kelvoran
