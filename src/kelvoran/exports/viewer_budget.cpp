/*
 * Turns the rows of a calculated budget into JSON rows for a viewer export, limited to the chosen
 * items, measurements and sub-components. One overload of _viewer_budget_rows resolves the
 * measurements into a selection and hands it to the other, which makes candidate rows in parallel,
 * filters them in their original order and sums what it wrote. The is_group and is_total flags set
 * by row_fields steer that filtering, so they must be right before a row is judged. When at most
 * one leaf row is left, the rows are built again from the measurements. Phase budgets take that
 * builder route directly, weighted by each measurement's share, and the code hierarchy is worked
 * out separately from a list of codes.
 */
#include "kelvoran/exports/viewer_budget.h"

#include "kelvoran/base/parallel_for.h"
#include "kelvoran/codes/evs.h"
#include "kelvoran/project/project_reader.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kelvoran {

namespace {

QString collapsed(const QString& text)
{
    // A plain name (printable ASCII, single spaces between words) is already collapsed: the
    // expression is not run over every name of every layer.
    bool plain = true;
    // The loop stops at the first character that breaks the rule. For "a  b" the second space
    // follows another space, so the text goes to the expression; an empty text stays plain and is
    // returned as it is.
    for (qsizetype i = 0; i < text.size() && plain; ++i) {
        const char16_t c = text[i].unicode();
        plain = (c > u' ' && c < 0x7F) || (c == u' ' && i > 0 && i + 1 < text.size() && text[i - 1] != u' ');
    }
    if (plain)
        return text;
    // One expression for each thread: the viewer export reads its items on several.
    thread_local const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Runs of blanks become one space first and the ends are trimmed after, so " a \t b " becomes
    // " a b " and then "a b".
    return QString(text).replace(blanks, QStringLiteral(" ")).trimmed();
}

// The number of a cell, with 0 for a column the row does not reach and for infinite or NaN values,
// because one such value would spoil every sum it enters. The column must not be negative: it is
// cast to an unsigned index.
double cell_number(const BudgetRow& row, int column)
{
    if (column >= static_cast<int>(row.size()))
        return 0.0;
    const double number = row[static_cast<std::size_t>(column)].number();
    return std::isfinite(number) ? number : 0.0;
}

// The whole trimmed text has to match, ignoring case: " Project Total " is a total, "Project total
// 2" is not. An empty total_label switches the third test off, so a blank description does not
// count as a total.
bool is_total_description(const QString& description, const QString& total_label)
{
    const QString lower = description.trimmed().toLower();
    return lower == QLatin1String("project total") || lower == QLatin1String("kogu projekt") ||
           (!total_label.isEmpty() && lower == total_label.trimmed().toLower());
}

// The row's fields without the source keys; the note becomes the calculation and the comment. The
// object is made at its full size with room for the source keys, each key appended once: an object
// finds a key by reading its members one by one and grows by copying them, and a budget has
// thousands of rows.
Json row_fields(const BudgetRow& row, bool include_prices, bool is_total, bool is_manual, QString note)
{
    const double qty = cell_number(row, BUDGET_QUANTITY_COL);
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    // Fourteen members are appended here; the two source keys that the candidate rows add later
    // fill the 16 places without a regrowth. A new field here needs a larger number.
    members.reserve(16);
    members.emplace_back("code", to_json(budget_cell_text(row, BUDGET_CODE_COL).trimmed()));
    members.emplace_back("name", to_json(budget_cell_text(row, BUDGET_DESCRIPTION_COL).trimmed()));
    members.emplace_back("qty", qty);
    members.emplace_back("unit", to_json(budget_cell_text(row, BUDGET_UNIT_COL).trimmed()));
    static constexpr std::array<std::pair<const char*, int>, 5> money{
        {{"material_unit", BUDGET_MATERIAL_UNIT_COL},
         {"labor_unit", BUDGET_LABOR_UNIT_COL},
         {"material_total", BUDGET_MATERIAL_TOTAL_COL},
         {"labor_total", BUDGET_LABOR_TOTAL_COL},
         {"total", BUDGET_TOTAL_COL}}};
    // Without prices the keys are still written, with 0, so code that reads or sums them needs no
    // special case.
    for (const auto& [key, column] : money)
        members.emplace_back(key, include_prices ? cell_number(row, column) : 0.0);
    if (is_manual) {
        note = note.isEmpty() ? QString::fromUtf8(MANUAL_VIEWER_NOTE.data())
                              : QString::fromUtf8(MANUAL_VIEWER_NOTE.data()) + QStringLiteral(". ") + note;
    }
    // An empty note shows as "-" in the calculation but stays empty in the comment.
    members.emplace_back("calculation", to_json(note.isEmpty() ? QStringLiteral("-") : note));
    members.emplace_back("comment", to_json(note));
    // A group is recognised by its quantity alone: 0 within 1e-12 and not a total. A missing or
    // non-finite quantity has already become 0, so such a row is a group too, even when it carries
    // prices.
    members.emplace_back("is_group", std::abs(qty) <= 1e-12 && !is_total);
    members.emplace_back("is_manual", is_manual);
    members.emplace_back("is_total", is_total);
    return out;
}

// A row needs at least four cells and a code or a description that is not blank. Rows failing this
// are left out before their flags are looked at.
bool row_is_usable(const BudgetRow& row)
{
    if (row.size() < 4)
        return false;
    return !budget_cell_text(row, BUDGET_CODE_COL).trimmed().isEmpty() ||
           !budget_cell_text(row, BUDGET_DESCRIPTION_COL).trimmed().isEmpty();
}

// A missing flag reads as false, so a row with neither flag counts as a leaf.
bool is_leaf(const Json& row)
{
    return !row.value("is_group", false) && !row.value("is_total", false);
}

int leaf_count(const JsonList& rows)
{
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), is_leaf));
}

// An index out of range, or items that are no array, gives a reference to one shared null value
// instead of an exception. Otherwise the reference points into data, which must outlive its use.
const Json& raw_item(const Json& data, int index)
{
    static const Json none;
    const Json& items = member(data, "items");
    if (!items.is_array() || index < 0 || index >= static_cast<int>(items.size()))
        return none;
    return items[static_cast<std::size_t>(index)];
}

// All of a's keys are tried before b's, so a value on the sub-component wins over one on its item.
// Blank values are passed over.
QString first_text(const Json& a, const Json& b, std::initializer_list<const char*> keys_a,
                   std::initializer_list<const char*> keys_b)
{
    for (const char* key : keys_a) {
        const QString text = restore_value::member_text(a, key).trimmed();
        if (!text.isEmpty())
            return text;
    }
    for (const char* key : keys_b) {
        const QString text = restore_value::member_text(b, key).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

} // namespace

// Shortens an all-digit code of more than three digits to its first three when the classification
// is EVS: "2314" becomes "231". "23.14" has a character that is no digit and stays whole, as do
// codes of other classifications.
QString _viewer_budget_code(const QString& raw_code, const QString& classification)
{
    const QString code = raw_code.trimmed();
    if (code.isEmpty())
        return code;
    if (classification.trimmed().toUpper() == QLatin1String("EVS") && code.size() > 3 &&
        std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return code.left(3);
    return code;
}

QString _viewer_layer_name(const Json& sub, const Json& item)
{
    const Json& parameters = member(sub, "parameters");
    // For each key the layer itself is asked first, then its parameters, before the next key is
    // tried. A budget_name in the parameters therefore wins over a viewer_name on the layer.
    for (const char* key : {"budget_name", "viewer_name", "display_name", "layer_name", "name"}) {
        QString text = collapsed(restore_value::member_text(sub, key));
        if (text.isEmpty() && parameters.is_object())
            text = collapsed(restore_value::member_text(parameters, key));
        if (!text.isEmpty())
            return text;
    }
    QString fallback = collapsed(restore_value::member_text(sub, "name"));
    if (fallback.isEmpty())
        fallback = collapsed(restore_value::member_text(item, "name"));
    return fallback.isEmpty() ? QStringLiteral("Unnamed layer") : fallback;
}

// Gives null for an unusable row, which callers must test before adding it to a list. The result
// has no source keys and is not marked manual; total_label adds one more description that counts
// as a total.
Json _viewer_budget_row_dict(const BudgetRow& raw_row, bool include_prices, const QString& total_label)
{
    if (!row_is_usable(raw_row))
        return nullptr;
    const bool total = is_total_description(budget_cell_text(raw_row, BUDGET_DESCRIPTION_COL), total_label);
    return row_fields(raw_row, include_prices, total, false,
                      budget_cell_text(raw_row, BUDGET_GROSS_NET_COL).trimmed());
}

void ViewerBudgetSelection::settle()
{
    // Sorting comes first because unique drops only neighbouring duplicates: {5, 3, 5} becomes {3,
    // 5, 5} and then {3, 5}. The two lists are treated separately, so afterwards equal positions
    // no longer belong to the same measurement.
    for (std::vector<int>* list : {&measurement_ids, &item_indexes}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
}

// Without selected_measurement_ids the measurements are found from the selected items and PDFs.
// With them, even an empty set, the ids alone decide and the PDFs are not consulted.
JsonList _viewer_budget_rows(const ViewerBudgetSource& source, const Json& data,
                             const std::set<QString>& selected_pdfs, const std::set<int>& selected_items,
                             const ViewerSublayerChoice& selected_sublayers, bool include_prices,
                             const std::optional<std::set<int>>& selected_measurement_ids)
{
    // 3. The selected measurements and the items they belong to.
    const bool implicit = !selected_measurement_ids.has_value();
    ViewerBudgetSelection selection;
    // The PDF keys as the rows store them (those that read back the same), so that most rows'
    // keys are compared without a conversion; any other row is compared as before.
    std::set<std::string, std::less<>> selected_pdf_texts;
    for (const QString& pdf : selected_pdfs) {
        std::string text = to_utf8(pdf);
        if (from_utf8(text) == pdf)
            selected_pdf_texts.insert(std::move(text));
    }
    // A miss in the text set is not yet a refusal: the value is then converted and compared as a
    // QString. A missing PDF member counts as an empty path, accepted only if the selection holds
    // an empty one.
    const auto on_selected_pdf = [&](const Json* pdf) {
        if (pdf != nullptr && pdf->is_string() &&
            selected_pdf_texts.contains(pdf->get_ref<const std::string&>()))
            return true;
        return selected_pdfs.contains(pdf != nullptr ? restore_value::text_or(*pdf) : QString());
    };
    if (const Json& measurements = member(data, "measurements"); measurements.is_array()) {
        static const Json absent;
        for (const Json& m : measurements) {
            static constexpr std::array<std::string_view, 3> kKeys{"id", "item_idx", "pdf_path"};
            const auto [id_member, item_member, pdf_member] = viewer_row_members(m, kKeys);
            const auto id = restore_value::whole_number_if(id_member != nullptr ? *id_member : absent);
            const auto item = restore_value::whole_number_if(item_member != nullptr ? *item_member : absent);
            // Both numbers are needed, because the selection records the measurement and its item
            // together.
            if (!id || !item)
                continue;
            if (implicit) {
                if (!selected_items.contains(*item) || !on_selected_pdf(pdf_member))
                    continue;
            } else if (!selected_measurement_ids->contains(*id)) {
                continue;
            }
            selection.measurement_ids.push_back(*id);
            selection.item_indexes.push_back(*item);
        }
    }
    // Many measurements can share an item, so the lists have to be settled before they are passed
    // on.
    selection.settle();
    return _viewer_budget_rows(source, data, selected_items, selected_sublayers, include_prices, implicit,
                               selection);
}

// Works from a selection already resolved. The implicit flag still matters here: it lets a row
// without sources be taken through its item, which an explicit choice of measurements does not
// allow.
JsonList _viewer_budget_rows(const ViewerBudgetSource& source, const Json& data,
                             const std::set<int>& selected_items,
                             const ViewerSublayerChoice& selected_sublayers, bool include_prices,
                             bool implicit, const ViewerBudgetSelection& selection)
{
    const QString classification = restore_value::member_text(data, "classification");
    // 1. What the rows of items with restricted sub-components may be.
    std::map<int, std::set<QString>> allowed_codes;
    std::map<int, std::set<QString>> allowed_names;
    // No choice, or an empty one, restricts nothing; an item absent from the choice is
    // unrestricted as well.
    if (selected_sublayers && !selected_sublayers->empty()) {
        for (const auto& [item_index, positions] : *selected_sublayers) {
            const Json& item = raw_item(data, item_index);
            const Json& subs = member(item, "subcomponents");
            // Reading the entries creates them empty. An item listed without a valid position is
            // thus still restricted and its budget rows are refused, whereas without these entries
            // it would pass as unrestricted.
            allowed_codes[item_index];
            allowed_names[item_index];
            if (!subs.is_array())
                continue;
            for (int position : positions) {
                if (position < 0 || position >= static_cast<int>(subs.size()))
                    continue;
                const Json& sub = subs[static_cast<std::size_t>(position)];
                if (!sub.is_object())
                    continue;
                const QString raw_code =
                    first_text(sub, item, {"evs_class", "evs_code"}, {"evs_class", "evs_code"});
                // Both forms of the code are allowed: with EVS, "2314" admits rows coded "2314"
                // and rows coded "231".
                if (!raw_code.isEmpty())
                    allowed_codes[item_index].insert(raw_code);
                const QString code = _viewer_budget_code(raw_code, classification);
                if (!code.isEmpty())
                    allowed_codes[item_index].insert(code);
                // The name is collapsed and lower-cased just as the row's description is later;
                // the two must stay alike or names stop matching.
                allowed_names[item_index].insert(collapsed(_viewer_layer_name(sub, item)).toLower());
            }
        }
    }

    // The selection, looked up in sets.
    const std::set<int> selected_item_indexes(selection.item_indexes.begin(), selection.item_indexes.end());
    const std::vector<int>& selected = selection.measurement_ids;

    // 4. Which rows are taken, each row made on its own over the cores, then taken in order.
    struct Candidate
    {
        Json row;
        bool usable = false;
        bool taken = false;
        bool total = false;
    };
    // The list has its full size before the parallel part, so each task writes only to its own
    // places and the row order is kept. Growing it from the tasks would break both.
    std::vector<Candidate> candidates(source.rows.size());
    const auto make_candidate = [&](std::size_t r) {
        const BudgetRow& row = source.rows[r];
        if (!row_is_usable(row))
            return;
        // The side lists may be shorter than the rows; a row beyond their end has no item and no
        // sources.
        const std::optional<int> to_item =
            r < source.row_to_item.size() ? source.row_to_item[r] : std::nullopt;
        static const std::vector<int> no_sources;
        const std::vector<int>& sources = r < source.row_sources.size() ? source.row_sources[r] : no_sources;
        // A negative item number marks a manual row. It gets a null source_item_idx and is taken
        // whatever the selection.
        const bool manual = to_item && *to_item < 0;
        const QString description = budget_cell_text(row, BUDGET_DESCRIPTION_COL);
        const bool total = is_total_description(description, {});
        Json fields = row_fields(row, include_prices, total, manual,
                                 budget_cell_text(row, BUDGET_GROSS_NET_COL).trimmed());
        fields["source_item_idx"] = to_item && *to_item >= 0 ? Json(*to_item) : Json(nullptr);
        fields["source_measurement_ids"] = json_array_of(sources);

        // The order of these tests matters. The item gives a first answer, existing sources
        // replace it in either direction, the sub-component restriction can then only refuse, and
        // a manual row is taken at the end.
        bool taken = implicit && to_item && *to_item >= 0 && selected_items.contains(*to_item);
        if (!sources.empty())
            taken = std::any_of(sources.begin(), sources.end(),
                                [&](int s) { return selected_item_indexes.contains(s); });
        if (to_item && *to_item >= 0) {
            if (const auto codes = allowed_codes.find(*to_item); codes != allowed_codes.end()) {
                const QString code = budget_cell_text(row, BUDGET_CODE_COL).trimmed();
                const QString name = collapsed(description).toLower();
                // A match by code or by name is enough; the row is refused when both fail.
                if (!codes->second.contains(code) && !allowed_names.at(*to_item).contains(name))
                    taken = false;
            }
        }
        if (manual)
            taken = true;
        candidates[r] = {std::move(fields), true, taken, total};
    };
    constexpr std::size_t kRowsPart = 128;
    // The division rounds up: 300 rows give 427 / 128 = 3 parts, the last covering rows 256 to
    // 299, and no rows give no part.
    parallel_for((candidates.size() + kRowsPart - 1) / kRowsPart, [&](std::size_t part) {
        const std::size_t end = std::min(candidates.size(), (part + 1) * kRowsPart);
        for (std::size_t r = part * kRowsPart; r < end; ++r)
            make_candidate(r);
    });
    // Dropping rows shifts the positions, so from here on a candidate's index no longer leads to
    // its source row or its side lists.
    std::erase_if(candidates, [](const Candidate& c) { return !c.usable; });
    std::optional<Json> last_total;
    // Searched from the end, so the last of several total rows is the one kept. It is copied
    // because its sums are replaced later.
    for (auto c = candidates.rbegin(); c != candidates.rend(); ++c) {
        if (c->total) {
            last_total = c->row;
            break;
        }
    }

    // 5 and 6. Group rows stand over a taken leaf; the rest as taken.
    std::vector<QString> leaf_codes;
    // The leaf codes are gathered in a pass of their own, since a group usually stands before its
    // leaves and the next loop moves the rows away.
    for (const Candidate& c : candidates) {
        if (c.taken && is_leaf(c.row))
            leaf_codes.push_back(json_to_qstring(c.row["code"]));
    }
    JsonList out;
    double material = 0.0, labor = 0.0, total = 0.0;
    for (Candidate& c : candidates) {
        if (c.total)
            continue;
        if (c.row.value("is_group", false)) {
            const QString code = json_to_qstring(c.row["code"]);
            // A group is kept when a taken leaf's code begins with its code: "23" stands for a
            // leaf "231" but not for "241". Its own taken flag is not asked, and a group without a
            // code is dropped.
            if (code.isEmpty() || std::none_of(leaf_codes.begin(), leaf_codes.end(),
                                               [&](const QString& leaf) { return leaf.startsWith(code); }))
                continue;
            out.push_back(std::move(c.row));
            continue;
        }
        if (!c.taken)
            continue;
        // The amounts are read before the row is moved out. Groups have left the loop by now, so
        // their amounts are not counted on top of their leaves.
        material += c.row.value("material_total", 0.0);
        labor += c.row.value("labor_total", 0.0);
        total += c.row.value("total", 0.0);
        out.push_back(std::move(c.row));
    }
    // 7. The total of what was written.
    if (include_prices && last_total && !out.empty()) {
        // The last total row keeps its texts and quantity, but its three amounts become the sums
        // of the rows written. With two leaves of 100 and 250 it shows 350, whatever the whole
        // budget came to.
        Json row = *last_total;
        row["material_total"] = material;
        row["labor_total"] = labor;
        row["total"] = total;
        out.push_back(std::move(row));
    }

    // 8. Too little of the budget matched: the rows of the measurements themselves.
    if (!selected.empty() && leaf_count(out) <= 1 && source.build_rows) {
        try {
            // Quantities are added up for each item: measurements of effective 10 with factor 2
            // and effective 5 with factor 1 give 25. The map also hands the items to the builder
            // in ascending order.
            std::map<int, double> totals;
            for (int id : selected) {
                const auto it = source.measurements.find(id);
                if (it == source.measurements.end() || !selected_items.contains(it->second.item_idx))
                    continue;
                totals[it->second.item_idx] += it->second.effective * it->second.factor;
            }
            const std::vector<std::pair<int, double>> entries(totals.begin(), totals.end());
            JsonList rebuilt;
            const std::set<int> filter(selected.begin(), selected.end());
            for (const BudgetRow& row : source.build_rows(entries, filter, nullptr)) {
                Json dict = _viewer_budget_row_dict(row, include_prices);
                if (!dict.is_null())
                    rebuilt.push_back(std::move(dict));
            }
            // The rebuilt rows must have more leaves to replace the first ones; on a tie the first
            // stand, with their source keys.
            if (leaf_count(rebuilt) > leaf_count(out))
                out = std::move(rebuilt);
        } catch (const std::exception&) {
            // The rows first written stand.
        }
    }
    return out;
}

// The result maps a phase's key to its list of rows. It is an empty object when there are no
// phases, no ratios or no builder, and a phase that yields no rows gets no key.
Json _viewer_phase_budget_rows(const ViewerBudgetSource& source, const JsonList& phase_rows,
                               const std::set<QString>& selected_pdfs, const std::set<int>& selected_items,
                               bool include_prices)
{
    Json out = Json::object();
    if (phase_rows.empty() || !source.phase_ratios || !source.build_rows)
        return out;
    // What each phase's rows stand on is gathered for all phases at once over the cores; the rows
    // themselves are built one phase after the other by the window's builder.
    struct PhaseTotals
    {
        // The two pointers lead into phase_rows and the source's ratios, so both must stay
        // unchanged until the rows are built.
        const Json* phase = nullptr;
        int id = 0;
        const PhaseShares* shares = nullptr;
        std::set<int> ids;
        MeasurementRatios share_map;
        std::map<int, double> totals;
    };
    std::vector<PhaseTotals> phases;
    for (const Json& phase : phase_rows) {
        const auto id = restore_value::whole_number_if(member(phase, "id"));
        if (!id)
            continue;
        const PhaseShares* shares = phase_shares(*source.phase_ratios, *id);
        if (shares == nullptr)
            continue;
        phases.push_back({&phase, *id, shares, {}, {}, {}});
    }
    // Each task fills only its own phase and the list no longer grows, so no lock is needed. The
    // source is only read.
    parallel_for(phases.size(), [&](std::size_t p) {
        PhaseTotals& gathered = phases[p];
        for (const MeasurementShare& entry : gathered.shares->shares) {
            const double share = std::clamp(entry.share, 0.0, 1.0);
            // Written as a negated comparison so that NaN, which passes through the clamp, is
            // skipped along with 0.
            if (!(share > 0.0))
                continue;
            const auto it = source.measurements.find(entry.measurement_id);
            if (it == source.measurements.end() || !selected_items.contains(it->second.item_idx) ||
                !selected_pdfs.contains(it->second.pdf_path))
                continue;
            gathered.ids.insert(entry.measurement_id);
            // Repeated entries of one measurement add up here and in the totals. With share 0.5,
            // effective 10 and factor 2 an entry adds 10 to its item.
            gathered.share_map[entry.measurement_id] += share;
            gathered.totals[it->second.item_idx] += it->second.effective * share * it->second.factor;
        }
    });
    for (PhaseTotals& gathered : phases) {
        if (gathered.totals.empty())
            continue;
        const Json& phase = *gathered.phase;
        QString name = restore_value::member_text(phase, "name");
        if (name.isEmpty())
            name = QStringLiteral("Phase");
        JsonList rows;
        try {
            const std::vector<std::pair<int, double>> entries(gathered.totals.begin(), gathered.totals.end());
            for (const BudgetRow& row : source.build_rows(entries, gathered.ids, &gathered.share_map)) {
                // The phase's own total label is passed along, so that for a phase named "Roof" a
                // row described as "Roof total" is marked as a total and not as a group.
                Json dict = _viewer_budget_row_dict(row, include_prices, name + QStringLiteral(" total"));
                if (!dict.is_null())
                    rows.push_back(std::move(dict));
            }
        } catch (const std::exception&) {
            // Rows made before the failure are discarded, so a phase is written complete or not at
            // all; the next phases still follow.
            rows.clear();
        }
        if (rows.empty())
            continue;
        const std::string key = to_utf8(restore_value::member_text(phase, "viewer_key"));
        // A phase with viewer_key "p3" and id 3 is written under "p3" and "3". The viewer key
        // overwrites an earlier entry, while the id is added only if that key is still free.
        if (!key.empty())
            out[key] = json_array_of(rows);
        const std::string id_key = std::to_string(gathered.id);
        if (!out.contains(id_key))
            out[id_key] = json_array_of(rows);
    }
    return out;
}

// With a filled lookup the chain comes from evs_chain_codes, without empty entries. Otherwise it
// is made of the leading digits, at most four levels: "23145" gives "2", "23", "231", "2314", and
// a code that starts with a letter gives an empty chain.
QStringList _viewer_code_chain(const CodeMap* lookup, const QString& code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (lookup != nullptr && !lookup->empty()) {
        QStringList chain = evs_chain_codes(trimmed, *lookup);
        chain.removeAll(QString());
        return chain;
    }
    int digits = 0;
    while (digits < trimmed.size() && trimmed[digits] >= u'0' && trimmed[digits] <= u'9')
        ++digits;
    QStringList chain;
    for (int length = 1; length <= std::min(digits, 4); ++length)
        chain.append(trimmed.left(length));
    return chain;
}

// Empty for a blank code, a missing lookup or a code the lookup does not hold, so the caller can
// write the result as it is.
QString _viewer_code_name(const CodeMap* lookup, const QString& code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty() || lookup == nullptr)
        return {};
    const CodeNodePtr node = lookup->find(trimmed);
    return node ? node->name.trimmed() : QString();
}

Json _build_viewer_code_hierarchy(const CodeMap* lookup, const std::vector<QString>& codes)
{
    // The set drops repeats and sorts the codes, so the output does not depend on the order in
    // which they came in.
    std::set<QString> distinct;
    for (const QString& code : codes) {
        const QString trimmed = code.trimmed();
        if (!trimmed.isEmpty())
            distinct.insert(trimmed);
    }
    // An object finds a key by reading its members one by one, and grows by copying them: the
    // entries are gathered first, each key once, and the object made at its full size.
    std::unordered_set<std::string> seen;
    std::vector<std::pair<std::string, Json>> entries;
    for (const QString& code : distinct) {
        QStringList chain = _viewer_code_chain(lookup, code);
        // The code itself must have an entry even when its chain stops short: "23145" without a
        // lookup becomes the fifth level, after "2314".
        if (!chain.contains(code))
            chain.append(code);
        for (int level = 0; level < chain.size(); ++level) {
            std::string key = to_utf8(chain[level]);
            // A parent shared by several codes is written once, with the level from the first
            // chain that reached it.
            if (!seen.insert(key).second)
                continue;
            // {"code", "name", "level"}, made without the checks and copies of a list of pairs.
            Json node = Json::object();
            auto& fields = node.get_ref<Json::object_t&>();
            fields.reserve(3);
            fields.emplace_back("code", key);
            fields.emplace_back("name", to_utf8(_viewer_code_name(lookup, chain[level])));
            fields.emplace_back("level", level + 1);
            // The key is moved only here, after the code field has taken its copy.
            entries.emplace_back(std::move(key), std::move(node));
        }
    }
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(entries.size());
    // Each key is new: appended without the search of the object's own insert.
    for (auto& [key, node] : entries)
        members.emplace_back(std::move(key), std::move(node));
    return out;
}

} // namespace kelvoran
