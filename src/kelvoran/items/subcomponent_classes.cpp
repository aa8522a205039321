/*
 * Gives the layers of an item a three-digit class and a code, then derives the item's own class
 * and wall thickness from those layers. Names are matched against ordered word lists, mostly
 * Estonian with some English, after a keyword table has had its say. Rows need their classes
 * first: the choice of the item's class and the wall thickness both read evs_class from the rows,
 * which the assigning function fills in where it is empty. The functions that change rows or an
 * item return whether they wrote anything. Code numbers come from callbacks, so no counter is kept
 * here.
 */
#include "kelvoran/items/subcomponent_classes.h"

#include "kelvoran/auto/construction_import.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/templates/construction_book.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <utility>

namespace kelvoran::subcomponent_classes {

namespace {

// Words are matched as substrings of the lower-cased name, as the keyword table is.
bool contains_any(const QString& text, std::initializer_list<const char*> words)
{
    // The comparison is case-sensitive, so the words must be written in lower case and the text
    // lowered by the caller. Short words also match inside longer ones, which is why the order of
    // the tests matters.
    return std::any_of(words.begin(), words.end(),
                       [&text](const char* word) { return text.contains(QString::fromUtf8(word)); });
}

// A sub-condition of a step: the words, and the class they give.
struct WordClass
{
    // The list does not own its words: they live only as long as the expression that wrote them,
    // so a branch must be used within the call and not stored. The class points to a string
    // literal and may be returned.
    std::initializer_list<const char*> words;
    const char* evs_class;
};

const char* first_match(const QString& text, std::initializer_list<WordClass> branches)
{
    // The first matching branch wins, not the longest word. Null tells the caller to use a default
    // of its own or to go on to later steps.
    for (const WordClass& branch : branches) {
        if (contains_any(text, branch.words))
            return branch.evs_class;
    }
    return nullptr;
}

QString trimmed_text(const Json& row, const char* key)
{
    // A missing key, null and blank text all come back empty, so callers need just one test for
    // "not set".
    const Json* value = find_member(row, key);
    return value == nullptr || value->is_null() ? QString() : json_to_qstring(*value).trimmed();
}

} // namespace

bool is_finish_class(const QString& evs_class)
{
    static const std::initializer_list<const char*> finishes = {
        "531", "533", "534", "535", "537", "538", "541", "543", "544", "546", "547", "551", "552",
        "553", "554", "555", "556", "558", "561", "562", "563", "564", "565", "566", "568"};
    // Compared as a whole code after trimming, so "5411" is no finish although it begins with
    // "541". The heavy classes of walls are matched by prefix instead.
    const QString code = evs_class.trimmed();
    return std::any_of(finishes.begin(), finishes.end(),
                       [&code](const char* finish) { return code == QLatin1String(finish); });
}

QString infer_class_from_name(const QString& name)
{
    const QString text = unicode_lower(name);
    if (text.isEmpty())
        return {};
    // Step 1: the keyword table decides most names.
    if (QString by_keyword = evs_keyword_class(name); !by_keyword.isEmpty())
        return by_keyword;
    // Step 2: heating pipes, whatever floor words they carry.
    if (contains_any(text,
                     {"põrandaküte", "porandakute", "floor heating", "vesipõrandaküte", "vesi põrandaküte",
                      "kütte", "kute", "soojatoru", "küttetorustik", "kütte toru", "pex", "pex toru"}))
        return QStringLiteral("721");
    // Step 3: ceilings.
    const bool ceiling = contains_any(text, {"lagi", "lae", "ceiling", "ripplagi", "laepaneel"});
    // Ceilings are settled before the material words below: "ripplagi kips" gives 546 as a ceiling
    // board, where "kips" alone would reach 516. This step always returns, with 543 for a plain
    // ceiling.
    if (ceiling) {
        const char* cls = first_match(text, {{{"värv", "varv", "paint", "viimistl"}, "541"},
                                             {{"krohv", "tasandus", "pahtel"}, "544"},
                                             {{"kips"}, "546"},
                                             {{"soojust", "vill", "isol"}, "547"}});
        return QString::fromLatin1(cls != nullptr ? cls : "543");
    }
    // Step 4: floors; a floor name matching none of the floor words goes on to the later steps.
    if (contains_any(text, {"põrand", "porand", "floor"})) {
        // Unlike ceilings and roofs, floors have no default class. If the keyword table has no
        // answer, "põrand betoon" matches no branch here and goes on to "betoon", which gives 332.
        if (const char* cls =
                first_match(text, {{{"parkett", "laminaat", "puit", "wood"}, "566"},
                                   {{"plaat", "keraam", "gres"}, "565"},
                                   {{"epoks", "epok", "epoxy"}, "563"},
                                   {{"tasandus", "screed", "paigaldussegu"}, "562"},
                                   {{"värv", "varv", "paint"}, "561"},
                                   {{"rull", "vaip", "vin", "linoleum"}, "568"},
                                   {{"hüdro", "hudro", "aurutõke", "aurutoke", "kile", "membran"}, "567"}}))
            return QString::fromLatin1(cls);
    }
    // Step 5: roofs.
    if (contains_any(text, {"katus", "katuse", "roof", "valtsplekk", "katusekate"})) {
        // Roof battens are tested before insulation and membranes, so a name with both "roov" and
        // "vill" gives 486.
        const char* cls = first_match(text, {{{"roov", "distants", "tuulutus"}, "486"},
                                             {{"soojust", "vill", "eps", "xps", "pir", "pur", "isol"}, "487"},
                                             {{"aurutõke", "aurutoke", "kile", "membran", "paro"}, "487"}});
        return QString::fromLatin1(cls != nullptr ? cls : "488");
    }
    // Steps 6 to 15: structural materials, in the order that settles overlapping words.
    if (const char* cls = first_match(
            text, {{{"õõnes", "ooones", "paneel"}, "335"},
                   {{"raudbetoon", "betoon", "monoliit"}, "332"},
                   {{"metall", "teras", "steel"}, "333"},
                   {{"puit", "pruss", "roovitus", "talastik", "ferm"}, "336"},
                   {{"killustik", "täide", "liiv", "liivkiht"}, "231"},
                   {{"soojustus", "eps", "xps", "pir", "pur"}, "236"},
                   {{"kips", "gkl", "gypsum", "gipsp", "karkass", "stud", "cw", "uw"}, "516"},
                   {{"plokk", "tellis", "müüritis", "muritis", "betoonplokk", "silikaat", "fibo"}, "324"},
                   {{"metallprofiil", "profiil", "metallkarkass"}, "323"},
                   {{"fassaad", "vooder", "siding", "cladding", "krohv"}, "328"}}))
        return QString::fromLatin1(cls);
    // Empty means the name says nothing; _assign_evs_to_subcomponents then uses the item's class.
    return {};
}

QString _infer_evs_class_for_subcomponent_v2(const Json& row)
{
    if (!row.is_object())
        return {};
    // Works on the name as stored, without the cleaning that the assigning function does first,
    // and changes nothing in the row.
    return infer_class_from_name(json_to_qstring(member(row, "name")));
}

bool _assign_evs_to_subcomponents(std::vector<Json>& rows, const QString& item_class, bool numbering,
                                  const CodeNumbering& new_sub_code)
{
    // Codes already given, by (lower-cased trimmed name, class); a later row wins.
    std::map<std::pair<QString, QString>, QString> reuse;
    // A full pass before anything is assigned, so that a row near the top can take over the code
    // of a matching row further down.
    for (const Json& row : rows) {
        if (!row.is_object())
            continue;
        const QString name = unicode_lower(trimmed_text(row, "name"));
        const QString cls = trimmed_text(row, "evs_class");
        const QString code = trimmed_text(row, "evs_code");
        if (!name.isEmpty() && !cls.isEmpty() && !code.isEmpty())
            reuse[{name, cls}] = code;
    }

    const QString fallback_class = item_class.trimmed();
    bool changed = false;
    for (Json& row : rows) {
        if (!row.is_object())
            continue;
        const QString raw_name = json_to_qstring(member(row, "name"));
        const QString name = clean_layer_name(member(row, "name"));
        // The cleaned name is written back only over a name that is there; a row without one, or
        // with null, does not gain an empty name.
        if (row.contains("name") && !member(row, "name").is_null() && name != raw_name) {
            row["name"] = to_json(name);
            changed = true;
        }
        QString cls = trimmed_text(row, "evs_class");
        // A class already on the row is kept, whatever its name suggests. Only an empty one is
        // filled, from the name first and then from the item.
        if (cls.isEmpty()) {
            cls = infer_class_from_name(name);
            if (cls.isEmpty())
                cls = fallback_class;
            if (!cls.isEmpty()) {
                row["evs_class"] = to_json(cls);
                changed = true;
            }
        }
        // The class is settled even when numbering is off. A code is asked for only when the row
        // has a class and no code yet, so existing codes are not renumbered, and the callback must
        // be set because it is called below.
        if (!numbering || cls.isEmpty() || !trimmed_text(row, "evs_code").isEmpty() || !new_sub_code)
            continue;
        const std::pair<QString, QString> key{unicode_lower(name), cls};
        QString code;
        // Rows with the same name and class share one code: the first such row gets a new one and
        // stores it, and the next finds it here, so the callback does not use up a second number.
        if (const auto found = reuse.find(key); found != reuse.end()) {
            code = found->second;
        } else {
            code = new_sub_code(cls);
            // An empty answer is not remembered, so a later row with the same key asks again; this
            // row stays without a code.
            if (!code.isEmpty())
                reuse[key] = code;
        }
        if (!code.isEmpty()) {
            row["evs_code"] = to_json(code);
            changed = true;
        }
    }
    return changed;
}

std::optional<QString> structural_class_of(const std::vector<Json>& rows)
{
    std::vector<QString> classes;
    for (const Json& row : rows) {
        if (!row.is_object())
            continue;
        const QString cls = trimmed_text(row, "evs_class");
        // Finishes are left out so that paint or plaster cannot decide what the item is built of.
        if (!cls.isEmpty() && !is_finish_class(cls))
            classes.push_back(cls);
    }
    // With no rows, no classes or only finishes there is no value, and the item keeps its class.
    if (classes.empty())
        return std::nullopt;
    static const std::initializer_list<std::initializer_list<const char*>> preferences = {
        {"324", "321", "322"}, {"516", "325", "326"}, {"323", "315", "313", "311"}};
    // Preferences come before frequency, and the order counts both between and within the groups:
    // rows of 516, 516 and 324 give 324 because masonry stands in the first group.
    for (const auto& group : preferences) {
        for (const char* preferred : group) {
            if (std::find(classes.begin(), classes.end(), QLatin1String(preferred)) != classes.end())
                return QString::fromLatin1(preferred);
        }
    }
    // The most frequent; the first met wins a tie.
    QString best;
    long best_count = 0;
    for (const QString& cls : classes) {
        const long count = std::count(classes.begin(), classes.end(), cls);
        // The strict comparison keeps the first class met on a tie: 332, 236, 236, 332 gives 332
        // with a count of 2.
        if (count > best_count) {
            best = cls;
            best_count = count;
        }
    }
    return best;
}

bool _auto_set_item_evs_from_subs(Item& item, const CodeNumbering& new_item_code)
{
    if (item.subcomponents.empty())
        return false;
    const std::optional<QString> chosen = structural_class_of(item.subcomponents);
    // An unchanged class stops here, which keeps the item's present code.
    if (!chosen || *chosen == item.evs_class)
        return false;
    item.evs_class = *chosen;
    // The old code belonged to the old class, so it is replaced, or cleared when no numbering
    // callback is set.
    item.evs_code = new_item_code ? new_item_code(*chosen) : QString();
    return true;
}

std::optional<double> layer_thickness_m(const Json& row)
{
    if (!row.is_object())
        return std::nullopt;
    // A stored thickness: present and not 0 (older rows write 0 for none).
    auto stored = [](const Json* value) -> std::optional<std::optional<double>> {
        // The outer optional tells whether a thickness is stored, the inner one whether it could
        // be read. Keeping them apart stops an unreadable stored value from being treated as if
        // nothing were stored.
        if (value == nullptr || !truthy(*value))
            return std::nullopt;
        return engine_real(*value);
    };
    // The row's own thickness comes first; the one under its parameters counts only when the row
    // has none or 0.
    std::optional<std::optional<double>> found = stored(find_member(row, "thickness"));
    if (!found) {
        const Json& params = member(row, "parameters");
        if (params.is_object())
            found = stored(find_member(params, "thickness"));
    }
    double metres = 0.0;
    if (found) {
        // A thickness that is stored but unreadable ends the search: the name is not tried in its
        // place.
        if (!*found)
            return std::nullopt;
        // A stored 200 becomes 0.2 m, while 0.2 and even 3 are taken as metres. The limit must not
        // be applied to names, where a "2 mm" film would turn into 2 m.
        const double value = **found;
        // Stored values: above 3 is millimetres, as older rows held them.
        metres = value > 3.0 ? value / 1000.0 : value;
    } else {
        // Names here are mostly Estonian, written with a decimal comma: "Aurutõke 0,2 mm" is 0.2 mm,
        // not 2 mm.
        static const QRegularExpression decimal_comma(QStringLiteral("(\\d),(\\d)"));
        QString name = json_to_qstring(member(row, "name"));
        name.replace(decimal_comma, QStringLiteral("\\1.\\2"));
        const std::optional<double> from_name = extract_thickness_from_name(name);
        if (!from_name)
            return std::nullopt;
        // The number before "mm" is millimetres whatever its size.
        metres = *from_name / 1000.0;
    }
    // Refuses negative and non-finite values, so that one bad row cannot spoil the sum over a
    // wall's layers.
    if (!std::isfinite(metres) || metres < 0.0)
        return std::nullopt;
    return metres;
}

std::optional<double> wall_thickness_from_layers(const Item& item)
{
    if (item.typ != QLatin1String("Wall") || item.subcomponents.empty())
        return std::nullopt;
    static const std::initializer_list<const char*> heavy_prefixes = {"321", "322", "323",
                                                                      "324", "332", "333"};
    double heavy = 0.0;
    double light = 0.0;
    for (const Json& row : item.subcomponents) {
        // A layer without a known thickness is skipped, and the others still count.
        const std::optional<double> thickness = layer_thickness_m(row);
        if (!thickness)
            continue;
        const QString cls = trimmed_text(row, "evs_class");
        // Matched by prefix, so a longer class such as "3241" counts as heavy too. A row without a
        // class matches none, which is why classes should be assigned before this runs.
        const bool is_heavy =
            std::any_of(heavy_prefixes.begin(), heavy_prefixes.end(),
                        [&cls](const char* prefix) { return cls.startsWith(QLatin1String(prefix)); });
        // Heavy layers are added before the name is looked at, so a name with "isol" in it does
        // not drop a structural layer.
        if (is_heavy) {
            heavy += *thickness;
            continue;
        }
        const QString lowered = unicode_lower(json_to_qstring(member(row, "name")));
        // Framing, insulation and boards do not add to the light sum.
        if (contains_any(lowered, {"karkass", "vill", "soojust", "isol", "kips"}))
            continue;
        light += *thickness;
    }
    // The two sums are not added together. Blocks of 0.2 and concrete of 0.05 with 0.01 of plaster
    // give 0.25; without a heavy layer the light sum is the thickness.
    const double total = heavy > 0.0 ? heavy : light;
    // A total of zero means the layers say nothing about thickness, so there is no value and the
    // item's own stays.
    if (!(total > 0.0) || !std::isfinite(total))
        return std::nullopt;
    return total;
}

bool _auto_update_wall_thickness_from_subs(Item& item)
{
    const std::optional<double> thickness = wall_thickness_from_layers(item);
    // Differences up to a thousandth of a millimetre are taken as rounding and not reported as a
    // change. A present thickness that is not a number fails this comparison and is therefore
    // replaced.
    if (!thickness || std::abs(*thickness - item.thickness) <= 0.000001)
        return false;
    item.thickness = *thickness;
    return true;
}

} // namespace kelvoran::subcomponent_classes
