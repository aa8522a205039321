/*
 * Keeps a tree and a lookup for each classification standard and copies one pair into the active
 * slots that questions about codes read. build_code_trees has to run first, since the EVS pair it
 * builds is what activate falls back on. A switch then picks the pair and its rule together and
 * updates the project state; under CUSTOM it first makes the named custom standard current. Names
 * come from the active lookup alone, while parents and chains are worked out by the method that
 * the active rule selects.
 */
#include "kelvoran/codes/code_system.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/codes/evs.h"
#include "kelvoran/codes/uniformat.h"
#include "kelvoran/project/project_state.h"

#include <QDir>
#include <QFileInfo>

namespace kelvoran {

namespace {

// Replaces both maps together. Readers return an empty pair when they fail, so storing it also
// clears whatever an earlier load had left.
void store(CodeMap& tree, CodeMap& lookup, CodeTreePair pair)
{
    tree = std::move(pair.tree);
    lookup = std::move(pair.lookup);
}

QString standards_file(const QString& file_name)
{
    return QDir(standards_dir()).filePath(file_name);
}

void activate(CodeSystemState& codes, const CodeMap& tree, const CodeMap& lookup, CodeRule rule)
{
    // Takes copies, so loading or rebuilding a source pair later leaves the active maps as they
    // are until the next switch.
    codes._code_tree = tree.empty() ? codes._evs_tree : tree;
    codes._code_lookup = lookup.empty() ? codes._evs_lookup : lookup;
    codes._code_rule = rule;
}

} // namespace

// --- Building the trees ----------------------------------------------------------------------

void build_code_trees(CodeSystemState& codes)
{
    store(codes._evs_tree, codes._evs_lookup, build_evs_tree());
    store(codes._uniformat_tree, codes._uniformat_lookup, build_uniformat_tree());
    load_uniformat2_from_csv(codes);
    load_uniclass_from_csv(codes);
    load_talo_from_csv(codes);
    load_icms_from_csv(codes, QString::fromLatin1(ICMS_EN_CSV_FILE), QStringLiteral("EN"));
    codes._custom_tree.clear();
    codes._custom_lookup.clear();
    codes._code_tree = codes._evs_tree;
    codes._code_lookup = codes._evs_lookup;
    codes._code_rule.reset();
}

void load_uniclass_from_csv(CodeSystemState& codes)
{
    store(codes._uniclass_tree, codes._uniclass_lookup,
          read_uniclass_csv(standards_file(QString::fromLatin1(UNICLASS_CSV_FILE))));
}

void load_uniformat2_from_csv(CodeSystemState& codes)
{
    store(codes._uniformat2_tree, codes._uniformat2_lookup,
          read_uniformat2_csv(standards_file(QString::fromLatin1(UNIFORMAT2_CSV_FILE))));
}

void load_talo_from_csv(CodeSystemState& codes)
{
    store(codes._talo_tree, codes._talo_lookup,
          read_talo_csv(standards_file(QString::fromLatin1(TALO_CSV_FILE))));
}

void load_icms_from_csv(CodeSystemState& codes, const QString& file_name, const QString& target)
{
    if (target != QLatin1String("EN"))
        return;
    store(codes._icms_en_tree, codes._icms_en_lookup, read_icms_csv(standards_file(file_name)));
}

void rebuild_custom_tree(CodeSystemState& codes, const std::vector<Json>& rows)
{
    store(codes._custom_tree, codes._custom_lookup, build_tree_from_rows(rows));
}

// --- Switching ---------------------------------------------------------------------------------

void set_active_code_system(ProjectState& state, CodeSystemState& codes, const QString& classification,
                            const std::function<void()>& load_custom_standards)
{
    const QString key = unicode_upper(classification);
    if (key == QLatin1String("UNIFORMAT") || key == QLatin1String("UNIFORMAT2")) {
        const CodeMap& tree =
            !codes._uniformat2_tree.empty() ? codes._uniformat2_tree : codes._uniformat_tree;
        const CodeMap& lookup =
            !codes._uniformat2_lookup.empty() ? codes._uniformat2_lookup : codes._uniformat_lookup;
        activate(codes, tree, lookup, CodeRule::Uniformat);
        state.standard_use_codes = true;
        state.classification = QStringLiteral("UNIFORMAT2");
    } else if (key == QLatin1String("UNICLASS")) {
        activate(codes, codes._uniclass_tree, codes._uniclass_lookup, CodeRule::Underscore);
        state.standard_use_codes = true;
        state.classification = key;
    } else if (key == QLatin1String("TALO")) {
        activate(codes, codes._talo_tree, codes._talo_lookup, CodeRule::Dot);
        state.standard_use_codes = true;
        state.classification = key;
    } else if (key == QLatin1String("ICMS3_EN")) {
        activate(codes, codes._icms_en_tree, codes._icms_en_lookup, CodeRule::Dot);
        state.standard_use_codes = true;
        state.classification = key;
    } else if (key == QLatin1String("CUSTOM")) {
        // The callback runs only while the custom tree is empty, and before the name is looked up,
        // because it may be what fills state.custom_standards.
        if (codes._custom_tree.empty() && load_custom_standards)
            load_custom_standards();
        const std::string name = to_utf8(state.custom_standard_name);
        // Comes before activate, which copies the custom pair that this call rebuilds; the other
        // way round the previous standard's codes would become active. It also sets
        // standard_use_codes, which this branch therefore does not touch.
        if (state.custom_standards.is_object() && state.custom_standards.contains(name))
            set_current_custom_standard(state, codes, state.custom_standard_name);
        activate(codes, codes._custom_tree, codes._custom_lookup, CodeRule::Custom);
        state.classification = key;
    } else {
        activate(codes, codes._evs_tree, codes._evs_lookup, CodeRule::Evs);
        state.standard_use_codes = true;
        // "evs" is stored as "EVS"; a key such as "abc" selects the same codes but is stored as
        // "", which stands for General.
        state.classification = key == QLatin1String("EVS") ? key : QString();
    }
}

void set_current_custom_standard(ProjectState& state, CodeSystemState& codes, const QString& name)
{
    if (name.isEmpty() || !state.custom_standards.is_object())
        return;
    const auto found = state.custom_standards.find(to_utf8(name));
    if (found == state.custom_standards.end())
        return;
    // A known name whose value is not an object counts as an empty standard: it becomes current
    // with no rows, metric units, EUR and codes switched off.
    const Json standard = found->is_object() ? *found : Json::object();
    const auto text_or = [&standard](const char* key, const char* fallback) {
        const auto it = standard.find(key);
        // The fallback covers a missing or null entry only. An empty text stays empty, goes into
        // the profile as it is and leaves the state's own unit system or currency unchanged.
        if (it == standard.end() || it->is_null())
            return QString::fromLatin1(fallback);
        return json_to_qstring(*it);
    };

    // name may refer to this very field, as it does when set_active_code_system calls; assigning
    // it to itself changes nothing.
    state.custom_standard_name = name;
    // Cleared first, so a standard without a rows array does not keep the rows of the one before.
    state.custom_standard_rows.clear();
    if (const auto rows = standard.find("rows"); rows != standard.end() && rows->is_array())
        state.custom_standard_rows.assign(rows->begin(), rows->end());

    const QString unit_system = text_or("unit_system", "metric");
    const QString currency = text_or("currency", "EUR");
    state.custom_profile = Json::object(
        {{"unit_system", to_json(unit_system)}, {"currency", to_json(currency)}, {"name", to_json(name)}});
    if (!unit_system.isEmpty())
        state.unit_system = unit_system;
    if (!currency.isEmpty())
        state.currency = currency;

    bool use_codes = false;
    if (const auto flag = standard.find("use_codes"); flag != standard.end()) {
        // A boolean is taken as it is and a number is true unless it is 0; a text, even "true", or
        // null leaves the flag false.
        if (flag->is_boolean())
            use_codes = flag->get<bool>();
        else if (flag->is_number())
            use_codes = flag->get<double>() != 0.0;
    }
    state.standard_use_codes = use_codes;

    rebuild_custom_tree(codes, state.custom_standard_rows);
}

std::optional<QString> missing_standard_file_notice(const CodeSystemState& codes,
                                                    const QString& classification)
{
    struct FileStandard
    {
        const char* key;
        const char* name;
        const char* file;
        // Held by reference, so the table is cheap to build on each call but must not outlive
        // codes.
        const CodeMap& tree;
        const CodeMap& lookup;
        const char* stand_in;
    };
    const FileStandard standards[] = {
        {"UNIFORMAT2", "UniFormat II", UNIFORMAT2_CSV_FILE, codes._uniformat2_tree, codes._uniformat2_lookup,
         "the built-in UniFormat II list is used"},
        {"UNICLASS", "Uniclass 2015", UNICLASS_CSV_FILE, codes._uniclass_tree, codes._uniclass_lookup,
         "the EVS codes are used"},
        {"TALO", "Talo 2000", TALO_CSV_FILE, codes._talo_tree, codes._talo_lookup, "the EVS codes are used"},
        {"ICMS3_EN", "ICMS 3", ICMS_EN_CSV_FILE, codes._icms_en_tree, codes._icms_en_lookup,
         "the EVS codes are used"},
    };
    QString key = unicode_upper(classification);
    if (key == QLatin1String("UNIFORMAT"))
        key = QStringLiteral("UNIFORMAT2");
    for (const FileStandard& standard : standards) {
        if (key != QLatin1String(standard.key))
            continue;
        // One filled map is enough to show that the file gave codes; only a pair that is wholly
        // empty leads to a notice.
        if (!standard.tree.empty() || !standard.lookup.empty())
            return std::nullopt;
        const QString path = QDir(standards_dir()).filePath(QString::fromLatin1(standard.file));
        // A missing file and an unusable one leave the same empty pair, so the disk is asked here
        // to tell them apart.
        const QString problem = QFileInfo::exists(path)
                                    ? QStringLiteral("could not be read or holds no codes")
                                    : QStringLiteral("was not found");
        // The multi-argument form of arg fills all markers in one pass, so a percent sign and
        // digit inside the path are not taken for a marker.
        return QStringLiteral("%1: the code list %2 %3; %4 instead.")
            .arg(QString::fromLatin1(standard.name), QDir::toNativeSeparators(path), problem,
                 QString::fromLatin1(standard.stand_in));
    }
    return std::nullopt;
}

// --- Asking about codes ------------------------------------------------------------------------

QString evs_node_name(const CodeSystemState& codes, const QString& code)
{
    if (code.isEmpty())
        return {};
    const CodeNodePtr node = codes._code_lookup.find(code);
    return node ? node->name : QString();
}

QString evs_parent_code(const CodeSystemState& codes, const QString& code)
{
    if (code.isEmpty())
        return {};
    // An unset rule counts as Evs. evs_chain_codes has the same switch, so a new CodeRule needs a
    // case in both.
    switch (codes._code_rule.value_or(CodeRule::Evs)) {
    case CodeRule::Evs:
        return evs_parent_code(code);
    case CodeRule::Uniformat:
        return find_uniformat_parent(code, codes._code_lookup);
    case CodeRule::Underscore:
        return generic_parent_code(code, u'_');
    case CodeRule::Dot:
        return generic_parent_code(code, u'.');
    // Reads the custom pair itself and not the active copy, so the answer follows a rebuild of
    // that pair at once.
    case CodeRule::Custom:
        return custom_parent_code(code, codes._custom_lookup);
    }
    return {};
}

QStringList evs_chain_codes(const CodeSystemState& codes, const QString& code)
{
    if (code.isEmpty())
        return {};
    switch (codes._code_rule.value_or(CodeRule::Evs)) {
    case CodeRule::Evs:
        return evs_chain_codes(code, codes._code_lookup);
    case CodeRule::Uniformat:
        return uniformat_chain_codes(code, codes._code_lookup);
    case CodeRule::Underscore:
        return generic_chain_codes(code, u'_');
    case CodeRule::Dot:
        return generic_chain_codes(code, u'.');
    case CodeRule::Custom:
        return custom_chain_codes(code, codes._custom_lookup);
    }
    return {};
}

} // namespace kelvoran
