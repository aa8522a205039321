/*
 * Reads, cleans, names and writes price books: JSON files with one list of material rules and one
 * of labor rules. A book's path is built from a standard key and a book name, and loaded lists
 * pass through normalize_price_rules, which gives the kept rules the same keys and a price above
 * zero. PriceBookSync remembers the content last read or written, so that an unchanged book needs
 * no new write. When no rules were loaded, snapshot_fallback takes them from a project file, and
 * sets the bytes of an unreadable book aside before writing in its place.
 */
#include "kelvoran/prices/price_book.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kelvoran {

namespace {

const QString kDefaultBook = QStringLiteral("Default");
const QString kFilePrefix = QStringLiteral("pricing_config_");
const QString kJsonSuffix = QStringLiteral(".json");

// Only ASCII letters and digits count, so an accented letter is replaced like a blank or a slash.
bool is_file_name_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

// Every run of characters a file name should not carry becomes one "_", then "_" is stripped from
// both ends.
QString file_name_safe(const QString& text)
{
    // "Büro / Nord" becomes "B_ro_Nord": the blank, slash and blank form one run. An underscore
    // already in the text is an allowed character and ends a run, so "a_ b" becomes "a__b".
    QString out;
    out.reserve(text.size());
    bool in_run = false;
    for (const QChar c : text) {
        if (is_file_name_char(c)) {
            out.append(c);
            in_run = false;
        } else if (!in_run) {
            out.append(QLatin1Char('_'));
            in_run = true;
        }
    }
    // A text made up of nothing but replaced characters ends up empty here; the callers put their
    // own fallback in its place.
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && out.at(begin) == QLatin1Char('_'))
        ++begin;
    while (end > begin && out.at(end - 1) == QLatin1Char('_'))
        --end;
    return out.mid(begin, end - begin);
}

bool is_default_name(const QString& name)
{
    return name.compare(kDefaultBook, Qt::CaseInsensitive) == 0;
}

QString member_text(const Json& object, const char* key)
{
    return json_string(object, key).trimmed();
}

// The range from tab to carriage return also covers line feed, vertical tab and form feed, the
// same ASCII blanks that QString::trimmed removes.
bool is_ascii_blank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// member_text as a stored text. A plain ASCII text without blanks at its ends is that already, and a
// book of 50,000 rules holds mostly such names: it is copied as it is.
Json member_text_json(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        // Text with a byte of 0x80 or above takes the slower way through QString, because it may
        // begin or end with a Unicode blank that the byte test cannot recognise.
        const bool plain = std::all_of(text.begin(), text.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
                           (text.empty() || (!is_ascii_blank(text.front()) && !is_ascii_blank(text.back())));
        if (plain)
            return *it;
    }
    return to_json(member_text(object, key));
}

// The first of the keys that the entry has, as stored; fallback when it has none.
Json first_present(const Json& entry, std::initializer_list<const char*> keys, const Json& fallback)
{
    // The order of the keys is their precedence, and presence alone decides: an entry with an
    // empty "custom_formula" and a filled "formula" yields the empty one.
    for (const char* key : keys) {
        const auto it = entry.find(key);
        if (it != entry.end())
            return *it;
    }
    return fallback;
}

// Truthiness as older files meant it: false, zero, empty text, null and empty containers are false.
bool truth_value(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0.0;
    case Json::value_t::string:
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
        return !value.empty();
    }
    return false;
}

// A missing list leaves that side of the book empty. Other members of the object, such as "name",
// are not carried into the book.
PriceBook book_from_object(const Json& data)
{
    PriceBook book;
    if (const auto it = data.find("materials"); it != data.end())
        book.materials = normalize_price_rules(*it);
    if (const auto it = data.find("labor"); it != data.end())
        book.labor = normalize_price_rules(*it);
    return book;
}

} // namespace

// Truth values are not prices, and neither are NaN or the infinities, which some older files hold.
std::optional<double> read_price(const Json& value)
{
    // Zero and negative numbers pass through here; callers that need a price above zero test for
    // it themselves.
    std::optional<double> price;
    if (value.is_number())
        price = value.get<double>();
    else if (value.is_string())
        price = parse_number(value.get_ref<const std::string&>());
    if (!price || !std::isfinite(*price))
        return std::nullopt;
    return price;
}

std::optional<double> rule_price(const PriceRule& rule)
{
    if (!rule.is_object())
        return std::nullopt;
    const auto it = rule.find("price");
    return it == rule.end() ? std::nullopt : read_price(*it);
}

// Keeps the order of the entries but drops those without a usable price, so a position in the
// result need not match the position in the file. Of the prices 12.5, 0 and -3 only the first
// survives. Anything but an array gives no rules.
PriceRules normalize_price_rules(const Json& raw_entries)
{
    PriceRules rules;
    if (!raw_entries.is_array())
        return rules;
    rules.reserve(raw_entries.size());
    for (const Json& entry : raw_entries) {
        if (!entry.is_object())
            continue;
        const auto price_it = entry.find("price");
        if (price_it == entry.end())
            continue;
        const std::optional<double> price = read_price(*price_it);
        if (!price || *price <= 0.0)
            continue;

        // Looked up once and checked for being a map further down; a list or text stored under
        // this key is replaced by an empty map, so readers of a rule can rely on its type.
        const auto parameters = entry.find("parameters");
        // Built in one go, in the order the book writes its keys.
        PriceRule rule = Json::object();
        // Keys are appended straight to the underlying container with no search for an existing
        // one, so each may be listed only once. The reserved room matches the twelve keys below;
        // adding a key means raising it too.
        auto& fields = rule.get_ref<Json::object_t&>();
        fields.reserve(12);
        fields.emplace_back("match", member_text_json(entry, "match"));
        fields.emplace_back("unit", member_text_json(entry, "unit"));
        // Stored as a number even when the entry held the price as text, so a rule loaded from
        // text differs from its stored form until the book is written again.
        fields.emplace_back("price", *price);
        fields.emplace_back("category", member_text_json(entry, "category"));
        fields.emplace_back("code", member_text_json(entry, "code"));
        fields.emplace_back("labor_match", member_text_json(entry, "labor_match"));
        fields.emplace_back("material_match", member_text_json(entry, "material_match"));
        // Copied as stored, whatever its type and without trimming, unlike the text members above.
        // The same holds for the formula and the type.
        fields.emplace_back("calculation_method", first_present(entry, {"calculation_method"}, Json("")));
        fields.emplace_back("parameters", parameters != entry.end() && parameters->is_object()
                                              ? *parameters
                                              : Json::object());
        fields.emplace_back("custom_formula", first_present(entry, {"custom_formula", "formula"}, Json("")));
        fields.emplace_back("use_net_area", truth_value(entry.value("use_net_area", Json(false))));
        fields.emplace_back("type", first_present(entry, {"type", "tool"}, Json("")));
        rules.push_back(std::move(rule));
    }
    return rules;
}

// Only the classification is upper-cased; unit, currency and a custom name keep their case. " evs
// ", "metric" and "EUR" give "EVS_metric_EUR", while "custom" with the name "My Std" gives
// "CUSTOM_My_Std_metric_EUR".
QString pricebook_standard_key(const QString& classification, const QString& unit_system,
                               const QString& currency, const QString& custom_standard_name)
{
    QString standard = unicode_upper(classification.trimmed());
    if (standard.isEmpty())
        standard = QStringLiteral("GENERAL");
    if (standard == QLatin1String("CUSTOM")) {
        const QString name = custom_standard_name.trimmed();
        standard = QStringLiteral("CUSTOM_") + (name.isEmpty() ? QStringLiteral("Custom") : name);
    }
    QString unit = unit_system.trimmed();
    if (unit.isEmpty())
        unit = QStringLiteral("metric");
    QString money = currency.trimmed();
    if (money.isEmpty())
        money = QStringLiteral("EUR");
    // Cleaning comes after joining, so the separators merge into the name. If all three parts
    // consist of replaced characters, only underscores remain, they are stripped, and the general
    // key steps in.
    const QString key = file_name_safe(standard + QLatin1Char('_') + unit + QLatin1Char('_') + money);
    return key.isEmpty() ? QStringLiteral("GENERAL_metric_EUR") : key;
}

QString sanitize_pricebook_name(const QString& name)
{
    const QString stripped = name.trimmed();
    const QString safe = file_name_safe(stripped.isEmpty() ? kDefaultBook : stripped);
    return safe.isEmpty() ? kDefaultBook : safe;
}

// The key is used as given, so it should come from pricebook_standard_key, while the name is
// cleaned here. Key "EVS_metric_EUR" with name "Site A" gives
// "pricing_config_EVS_metric_EUR__Site_A.json"; "default" in any case gives the file without the
// "__" part.
QString price_config_path(const QString& base_dir, const QString& standard_key, const QString& pricebook_name)
{
    const QString safe = sanitize_pricebook_name(pricebook_name);
    const QString file_name = is_default_name(safe)
                                  ? kFilePrefix + standard_key + kJsonSuffix
                                  : kFilePrefix + standard_key + QStringLiteral("__") + safe + kJsonSuffix;
    return QDir(base_dir).filePath(file_name);
}

QString price_config_dir()
{
    return documents_dir();
}

QString price_config_legacy_path()
{
    return price_config_legacy_path(price_config_dir());
}

QString price_config_legacy_path(const QString& base_dir)
{
    return QDir(base_dir).filePath(QStringLiteral("pricing_config.json"));
}

QStringList list_price_books(const QString& base_dir, const QString& standard_key)
{
    // The empty path needs its own test, since QDir takes it for the current directory, which
    // exists.
    const QDir dir(base_dir);
    if (base_dir.isEmpty() || !dir.exists())
        return {kDefaultBook};

    const QString stem_default = kFilePrefix + standard_key;
    const QString stem_named = stem_default + QStringLiteral("__");
    // The default book is offered even when it has no file yet. Names found below come from file
    // names, so they are in cleaned form: a book saved as "Site A" is listed as "Site_A".
    QStringList names{kDefaultBook};
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& file : files) {
        if (!file.startsWith(stem_default) || !file.endsWith(kJsonSuffix))
            continue;
        const QString stem = file.chopped(kJsonSuffix.size());
        QString name;
        if (stem == stem_default)
            name = kDefaultBook;
        else if (stem.startsWith(stem_named))
            name = stem.mid(stem_named.size());
        else
            continue; // the file of a longer key that shares the prefix
        // A file name that ends right after the "__" separator carries no name and counts as the
        // default book, which the test below then keeps from being listed twice.
        if (name.isEmpty())
            name = kDefaultBook;
        if (!names.contains(name))
            names.append(name);
    }

    // The folded text alone would leave "Default" and "default" in file-system order.
    auto sort_key = [](const QString& name) {
        // false sorts before true, so the default names come first. The rest go by folded text,
        // and the exact name settles ties so that the order does not depend on the directory
        // listing.
        return std::make_tuple(!is_default_name(name), casefold(name), name);
    };
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return sort_key(a) < sort_key(b); });
    return names;
}

// Semicolons and commas separate alike, and blank segments vanish: "Concrete; Rebar,, " gives
// "Concrete" and "Rebar".
QStringList split_price_match_names(const QString& text)
{
    QString unified = text;
    unified.replace(QLatin1Char(';'), QLatin1Char(','));
    QStringList names;
    for (const QString& segment : unified.split(QLatin1Char(','))) {
        const QString trimmed = segment.trimmed();
        if (!trimmed.isEmpty())
            names.append(trimmed);
    }
    return names;
}

QStringList split_price_match_tokens(const QString& text)
{
    QStringList tokens;
    for (const QString& name : split_price_match_names(text)) {
        const bool ascii = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
        // ASCII lowers by letter; anything else by Unicode's rules.
        const QString token = ascii ? name.toLower() : unicode_lower(name);
        if (!token.isEmpty())
            tokens.append(token);
    }
    return tokens;
}

double labor_price_from_material_link(const PriceRules& labor_rules, const QString& component_name,
                                      const PriceRule& material_rule)
{
    QStringList targets = split_price_match_tokens(json_string(material_rule, "match"));
    targets.append(split_price_match_tokens(component_name));
    if (targets.isEmpty())
        return 0.0;

    for (const PriceRule& rule : labor_rules) {
        if (!rule.is_object())
            continue;
        const QStringList links = split_price_match_tokens(json_string(rule, "material_match"));
        const bool linked = std::any_of(links.begin(), links.end(),
                                        [&](const QString& token) { return targets.contains(token); });
        if (!linked)
            continue;
        // A linked rule without a price above zero does not end the search; the first linked rule
        // in list order that has one decides.
        const auto price_it = rule.find("price");
        if (price_it == rule.end())
            continue;
        const std::optional<double> price = read_price(*price_it);
        if (price && *price > 0.0)
            return *price;
    }
    return 0.0;
}

// Tells a missing file from an unreadable one through the state, where load_price_book returns an
// empty book for both. JSON that is not an object counts as unreadable here instead of throwing.
// For a missing file the state stays as PriceBookRead sets it up.
PriceBookRead read_price_book(const QString& path)
{
    PriceBookRead read;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return read;
    const std::optional<Json> data = try_read_json_file(path);
    if (!data || !data->is_object()) {
        read.state = PriceBookFileState::Unreadable;
        return read;
    }
    read.book = book_from_object(*data);
    read.state = PriceBookFileState::Read;
    return read;
}

namespace {

// The flag separates an empty file from one that could not be opened, as both return no bytes.
QByteArray file_bytes(const QString& path, bool& ok)
{
    QFile file(path);
    ok = file.open(QIODevice::ReadOnly);
    return ok ? file.readAll() : QByteArray();
}

} // namespace

// Returns the path of the copy, or an empty text when there is no file to keep. The original stays
// where it is; replacing it is left to the caller.
QString keep_unreadable_price_book(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    bool ok = false;
    const QByteArray bytes = file_bytes(path, ok);
    // Throwing, instead of returning an empty path, stops a caller such as snapshot_fallback
    // before it overwrites a book that has no copy.
    if (!ok)
        throw FileWriteError("Cannot read " + to_utf8(path) + " to keep a copy of it");
    const QString base = path + QStringLiteral(".unreadable.bak");
    // Tries ".unreadable.bak", then ".unreadable.bak1", ".unreadable.bak2" and so on. A copy with
    // the same bytes is reused, so opening the same broken book repeatedly does not pile up files,
    // and a differing copy is left untouched.
    for (int n = 0;; ++n) {
        const QString target = n == 0 ? base : base + QString::number(n);
        if (QFileInfo::exists(target)) {
            bool same_ok = false;
            // The call on the left sets same_ok before the right side reads it. Without that flag,
            // a copy that cannot be opened would pass for a match of an empty original.
            if (file_bytes(target, same_ok) == bytes && same_ok)
                return target;
            continue;
        }
        write_file_atomically(target, bytes);
        return target;
    }
}

bool remove_replaced_price_book(const QString& old_path, const QString& new_path)
{
    if (old_path.isEmpty() || !QFileInfo::exists(old_path))
        return false;
    // The file system is asked, not the texts, because two spellings can lead to one file, for
    // instance where case is ignored. Removing the old path would then delete the new book. When
    // the comparison fails, the old file stays.
    std::error_code error;
    const std::filesystem::path old_fs(old_path.toStdU16String());
    const std::filesystem::path new_fs(new_path.toStdU16String());
    const bool same = std::filesystem::equivalent(old_fs, new_fs, error);
    if (error || same)
        return false;
    return QFile::remove(old_path);
}

namespace {

// A missing list equals an empty one. The order of the rules counts, so moving a rule makes the
// lists differ. The sizes are compared first, which keeps std::equal within the array.
bool same_rules(const PriceRules& rules, const Json& file, const char* key)
{
    const auto found = file.find(key);
    if (found == file.end())
        return rules.empty();
    const Json& array = *found;
    return array.is_array() && array.size() == rules.size() &&
           std::equal(rules.begin(), rules.end(), array.begin());
}

} // namespace

// Builds the same JSON that a write without a name would produce; a caller that already holds the
// written JSON can share it through record_written and spare this copy of the rules.
void PriceBookSync::record(const QString& path, const PriceRules& materials, const PriceRules& labor)
{
    record_written(path, std::make_shared<const Json>(price_book_file(materials, labor)));
}

void PriceBookSync::record_written(const QString& path, std::shared_ptr<const Json> file)
{
    // known_ is true only together with a non-null object in file_, which write_due relies on when
    // it dereferences the pointer. It has to be worked out before file is moved from. A null or
    // non-object file clears everything, so the next check reports a write as due.
    known_ = file != nullptr && file->is_object();
    path_ = known_ ? path : QString();
    file_ = known_ ? std::move(file) : nullptr;
}

void PriceBookSync::forget()
{
    known_ = false;
    path_.clear();
    file_.reset();
}

bool PriceBookSync::write_due(const QString& path, const PriceRules& materials, const PriceRules& labor) const
{
    // The test of known_ must come first, as file_ is null without it. Only the path and the two
    // rule lists are compared; a changed "name" alone does not make a write due.
    return !known_ || path != path_ || !same_rules(materials, *file_, "materials") ||
           !same_rules(labor, *file_, "labor");
}

PriceBook load_price_book(const QString& path)
{
    if (path.isEmpty())
        return {};
    // A missing or unreadable book reads as empty; it is only ever replaced by a deliberate write.
    const std::optional<Json> data = try_read_json_file(path);
    if (!data)
        return {};
    if (!data->is_object())
        throw PriceBookError("Price book " + to_utf8(path) + " does not hold a JSON object.");
    return book_from_object(*data);
}

// Only trims, so the name stays as the user sees it; sanitize_pricebook_name makes the form for
// the file name.
QString price_book_name_or_default(const QString& name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Default") : trimmed;
}

Json price_book_file(const PriceBook& book, const std::optional<QString>& name)
{
    return price_book_file(book.materials, book.labor, name);
}

// Both lists are written even when empty, while "name" appears only when one is given.
Json price_book_file(const PriceRules& materials, const PriceRules& labor, const std::optional<QString>& name)
{
    Json data = Json::object();
    if (name)
        data["name"] = to_json(*name);
    data["materials"] = Json(materials);
    data["labor"] = Json(labor);
    return data;
}

// A blank path throws, so that a save without a destination does not pass for a successful one.
void write_price_book(const QString& path, const Json& data)
{
    if (path.trimmed().isEmpty())
        throw PriceBookError("Price book path is not configured.");
    // Autosave rewrites the book often; a crash or a full disk mid-write must not leave it torn.
    write_json_file(path, data, WriteMode::Atomic);
}

QString sample_project_path()
{
    return QDir(app_dir()).filePath(QStringLiteral("samples/project.sample.json"));
}

PriceBook load_price_book_from_snapshot(const QString& snapshot_path, const QString& sample_path)
{
    // The sample is used only when the snapshot file does not exist. A snapshot that is there but
    // cannot be parsed, or that holds no "price_book" object, gives an empty book without a look
    // at the sample.
    QString source = snapshot_path;
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        source = sample_path;
        if (source.isEmpty() || !QFileInfo::exists(source))
            return {};
    }
    const std::optional<Json> data = try_read_json_file(source);
    if (!data)
        return {};
    if (!data->is_object())
        throw PriceBookError("Project file " + to_utf8(source) + " does not hold a JSON object.");
    const auto it = data->find("price_book");
    if (it == data->end() || !it->is_object())
        return {};
    return book_from_object(*it);
}

ActivePriceBook load_active_price_book(const QString& base_dir, const QString& standard_key,
                                       const QString& book_name)
{
    ActivePriceBook active;
    active.path = price_config_path(base_dir, standard_key, book_name);
    active.book = load_price_book(active.path);
    // The file test keeps a book that the user emptied from being refilled with the legacy rules.
    // When these are taken, active.path still names the book's own file, so a write to that path
    // leaves the legacy file alone.
    if (active.book.empty() && !QFileInfo::exists(active.path)) {
        // Upper-cased because the key keeps the case of its unit: pricebook_standard_key gives
        // "EVS_metric_EUR".
        const QString key = standard_key.toUpper();
        if (key == QLatin1String("EVS_METRIC_EUR") || key == QLatin1String("GENERAL_METRIC_EUR"))
            active.book = load_price_book(price_config_legacy_path(base_dir));
    }
    return active;
}

// Returns none when the current book has rules or no source offers any, so a result always holds
// rules to adopt. The autosave is preferred to the sample.
std::optional<PriceBook> snapshot_fallback(const PriceBook& current, const QString& autosave_path,
                                           const QString& sample_path, const QString& target_path,
                                           const QString& book_name)
{
    if (!current.empty())
        return std::nullopt;
    QString source;
    if (!autosave_path.isEmpty() && QFileInfo::exists(autosave_path))
        source = autosave_path;
    else if (!sample_path.isEmpty() && QFileInfo::exists(sample_path))
        source = sample_path;
    else
        return std::nullopt;

    // This stands outside the try block, so a source that holds JSON other than an object throws
    // to the caller.
    PriceBook book = load_price_book_from_snapshot(source, sample_path);
    if (book.empty())
        return std::nullopt;
    // Copy and write share one try block on purpose: if the copy fails, the exception skips the
    // write and the unreadable book stays as it was.
    try {
        // The book that failed to load is the user's: its bytes are kept before it is replaced.
        if (read_price_book(target_path).state == PriceBookFileState::Unreadable)
            keep_unreadable_price_book(target_path);
        write_price_book(target_path, price_book_file(book, book_name));
    } catch (const std::exception&) {
        // The rules are still adopted for this session; the next autosave tries the write again.
    }
    return book;
}

} // namespace kelvoran
