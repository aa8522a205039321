// One restore attempt: the payload's sections read into a fresh state in the order their
// dependencies give, each step guarded, with what could not be read noted in the report.
#include "kelvoran/project/project_restore.h"

#include "kelvoran/project/project_sections.h"

#include "kelvoran/base/parallel_for.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/items/item_groups.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/items/item_order.h"
#include "kelvoran/items/visibility_utils.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/phases/phase_state.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/autosave.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/legacy_repair.h"
#include "kelvoran/project/model_fields.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_counts.h"
#include "kelvoran/project/project_info.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/store_keys.h"
#include "kelvoran/quantities/page_factors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace kelvoran {

using namespace restore_value;

namespace {

// Joins a PDF key and a page number in the keys of the page maps and of render_dpi_map:
// "plan.pdf||3" is cut into "plan.pdf" and page 3.
const QString kKeySeparator = QStringLiteral("||");
// A saved PDF key with this prefix is taken over as it is by prepare_pdf; any other saved key
// gives way to one made from the PDF's name and bytes.
const QString kEmbeddedPrefix = QStringLiteral("embedded://");

// Static, because find() hands out a pointer to it that has to outlive the call; the retry gets it
// in place of the phase lists.
const Json& empty_array()
{
    static const Json value = Json::array();
    return value;
}

// Stands in for a missing settings map, and for the apartment packages in the retry, so that
// readers need no branch of their own for "nothing there".
const Json& empty_object()
{
    static const Json value = Json::object();
    return value;
}

// A null value that get() returns for an absent key. Callers can ask is_object() or is_array() at
// once, but an absent key and a stored null look the same to them; where the two must differ,
// has() is asked first.
const Json& absent_value()
{
    static const Json value;
    return value;
}

// Cuts at both kinds of slash, since a project saved on one platform may be opened on another:
// "C:\plans\a.pdf" and "/plans/a.pdf" both give "a.pdf". A key ending in a slash gives an empty
// text, which prepare_pdf catches with a name of its own.
QString last_path_component(const QString& key)
{
    // A missing separator gives -1, so the larger value is the later cut, and it is negative only
    // when the key holds neither slash.
    const qsizetype cut = std::max(key.lastIndexOf(QLatin1Char('/')), key.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? key : key.mid(cut + 1);
}

// A missing key and a value of another type both count as 0, so a damaged section does not stop
// the counting.
std::size_t list_length(const Json* value)
{
    return value && value->is_array() ? value->size() : 0;
}

// Pairs the name of a count with the payload key whose list it counts. The PDFs of a file are
// counted by the length of pdf_order, not by the entries of pdf_embedded. Both sides of the lossy
// comparison go through this table, so a new count needs its pair here.
const char* const kCountKeys[][2] = {
    {"items", "items"},
    {"measurements", "measurements"},
    {"earthworks", "earthworks"},
    {"phases", "phases"},
    {"pdfs", "pdf_order"},
    {"email_log", "project_email_log"},
    {"procurement", "procurement_packages"},
    {"quantity_sets", "quantity_sets"},
    {"references", "reference_objects"},
};

// The counts of the state under the keys of the autosave counts.
Json state_open_counts(const ProjectState& state)
{
    // Takes the counts from the state itself, so they tell what arrived there and not what the
    // payload promised.
    const SectionCounts sections = count_sections(state);
    Json counts = Json::object();
    for (const auto& [count_key, payload_key] : kCountKeys)
        counts[count_key] = sections.at(count_key);
    return counts;
}

// Ids above this are absurd; such an entry gets the counter's value like an unreadable one, so
// that "id + 1" can never overflow.
constexpr int kMaxRecordId = std::numeric_limits<int>::max() / 2;

// Zero and negative ids are refused as well as those above the bound; the callers then give the
// entry the next free number.
bool usable_id(int id)
{
    return id > 0 && id <= kMaxRecordId;
}

// ---- One restore attempt ----------------------------------------------------------------------

class Restore
{
public:
    // Keeps references and copies nothing, so the state, the payload, the report and the options
    // must outlive this object. `lifted` may be null; the payload then holds the Base64 texts
    // itself.
    Restore(ProjectState& out, const ProjectState& current, const Json& payload, bool without_phases,
            RestoreReport& report, const OpenOptions& options, const LiftedStrings* lifted)
        : out_(out)
        , current_(current)
        , payload_(payload)
        , without_phases_(without_phases)
        , report_(report)
        , options_(options)
        , lifted_(lifted)
    {
    }

    // Fills the state section by section. An exception that leaves a step ends the attempt, while
    // one inside guarded() is noted and the restore goes on. The order carries dependencies: later
    // steps read what earlier ones put into the state, the remaps and the private fields, so a
    // step can be moved only after checking what it reads.
    void run()
    {
        // Both attempts fail here alike, since leaving out phase data does not change the
        // payload's type.
        if (!payload_.is_object())
            throw ProjectRestoreError("Project data is not a map.");
        // Comes first because the price book path is worked out from the standard, the currency
        // and the unit system.
        restore_standard();
        restore_unit_system();
        restore_price_book_choice();
        restore_performance_settings();
        restore_label_settings();
        restore_project_info();
        restore_project_lists();
        // Needs the unit system just read. The lists it returns take the place of the payload's
        // "items" and "measurements" in the steps below and in the final counts.
        legacy_ = convert_legacy_layouts(payload_, out_.unit_system);
        // Has to run before anything that names a PDF: it fills the key remap and the set of
        // loaded keys by which scales, page maps, measurements, dimensions, earthworks, phases and
        // the current page find theirs.
        restore_pdfs();
        restore_pdf_order();
        restore_scales_and_rotations();
        restore_page_maps();
        restore_price_book();
        restore_template_library();
        restore_render_settings();
        restore_codes();
        restore_phase_side_sets();
        // Measurements refer to items by position and are checked against this list, so the items
        // must be in place first.
        restore_items();
        restore_measurements();
        restore_dimensions();
        // Counts on from the next earthwork id, which restore_measurements has set.
        restore_earthworks();
        // Renumbers codes and notes the renames; restore_budget needs those notes to move its
        // stores, so it has to follow.
        restore_groups_and_codes();
        repair_openings_and_numbers();
        restore_phases();
        restore_budget();
        restore_quote();
        restore_unit_system_again();
        restore_current_page();
        // Stays last, because it counts the finished state.
        count_what_was_loaded();
    }

    // The price book file to write once the restore is taken over, if the payload carries one.
    const std::optional<Json>& price_book_file_content() const { return price_book_content_; }

private:
    // Old and new codes of the items renumbered on opening. Filled in restore_groups_and_codes and
    // read at the end of restore_budget.
    CodeRenames renamed_codes_;
    // The payload's value of a key; the retry sees no phase data.
    const Json* find(std::string_view key) const
    {
        // Hiding the keys in this one place lets all later steps run unchanged in the retry. Other
        // keys are still read as usual, so a value that throws there ends the second attempt too.
        if (without_phases_) {
            // Absent rather than empty, so that restore_phases takes its other branch and builds
            // the phase state from the separate keys, which are empty in the retry.
            if (key == "phase_state")
                return nullptr;
            if (key == "phases" || key == "hidden_phases")
                return &empty_array();
            if (key == "apartment_packages")
                return &empty_object();
        }
        // The pointer returned leads into the payload itself, without a copy; it holds as long as
        // the payload lives unchanged.
        const auto it = payload_.find(std::string(key));
        return it == payload_.end() ? nullptr : &*it;
    }

    // For readers that accept a missing key, a null and a value of the wrong type alike and go on
    // without it.
    const Json& get(std::string_view key) const
    {
        const Json* value = find(key);
        return value ? *value : absent_value();
    }

    bool has(std::string_view key) const { return find(key) != nullptr; }

    // The fallback covers a missing key as well as null, lists and maps. A stored empty text is
    // returned as it is, which is why some callers still test for an empty result.
    QString text(std::string_view key, const QString& fallback) const
    {
        const Json* value = find(key);
        return value ? text_or(*value, fallback) : fallback;
    }

    // The strict way to read a list: null, a number or a flag under the key ends the restore
    // attempt. Sections that should survive such a value go through get() and is_array() instead.
    std::vector<const Json*> entries(std::string_view key) const
    {
        return restore_value::entries_of(find(key), key);
    }

    const Json* map(std::string_view key) const { return restore_value::map_of(find(key), key); }

    // Runs a step whose failure must not cost the project. The exception becomes an entry in the
    // report and the next step follows; what the step had already changed before it threw stays
    // changed.
    void guarded(const char* tag, const std::function<void()>& step)
    {
        try {
            step();
        } catch (const std::exception& failure) {
            report_.guarded_failures.emplace_back(QString::fromLatin1(tag), describe_exception(failure));
        } catch (...) {
            report_.guarded_failures.emplace_back(QString::fromLatin1(tag), describe_current_exception());
        }
    }

    // Asks by the key a PDF was loaded under, so a saved key has to go through remapped() first
    // unless it was kept.
    bool is_loaded(const QString& key) const { return loaded_.count(key) > 0; }

    // A key without an entry comes back unchanged. The result is therefore no proof that the PDF
    // exists; callers that need one ask is_loaded() as well.
    QString remapped(const QString& saved) const
    {
        const auto it = report_.pdf_remap.find(saved);
        return it == report_.pdf_remap.end() ? saved : it->second;
    }

    // The PDF a record saved under `saved` belongs to, or none when it cannot be placed. Without any
    // PDF loaded a record keeps its key.
    std::optional<QString> resolve_record_pdf(const QString& saved) const
    {
        // With no PDF loaded there is nothing to match against, and dropping the records would
        // empty the project; they keep the saved key instead.
        if (is_loaded(saved) || out_._pdf_state.order.isEmpty())
            return saved;
        const QString mapped = remapped(saved);
        if (is_loaded(mapped))
            return mapped;
        // Last resort for keys that differ just in their folder: a record saved under
        // "D:/old/plan.pdf" goes to the first PDF in the project's order whose key ends in
        // "plan.pdf". With two PDFs of that name the order decides.
        const QString name = last_path_component(saved);
        for (const QString& key : out_._pdf_state.order) {
            if (last_path_component(key) == name)
                return key;
        }
        // The callers drop the record in this case, so it is not shown on a PDF it does not belong
        // to.
        return std::nullopt;
    }

    // For single records: the map lives for this call alone, so the page count is asked of the
    // document anew each time.
    int clamp_page(const QString& pdf_key, int page) const
    {
        std::map<QString, int> page_counts;
        return clamp_page(pdf_key, page, page_counts);
    }

    // The same with the page counts asked of MuPDF kept for the next records.
    int clamp_page(const QString& pdf_key, int page, std::map<QString, int>& page_counts) const
    {
        // Holds a page within the document. With 5 pages, page 9 becomes 4 and page -2 becomes 0.
        page = std::max(0, page);
        auto known = page_counts.find(pdf_key);
        if (known == page_counts.end()) {
            // -1 stands for "no document open". The upper bound is then unknown and left out, and
            // the page is merely kept from going below 0.
            int count = -1;
            if (const PdfDocument* doc = out_._pdf_state.document(pdf_key)) {
                try {
                    count = doc->page_count();
                } catch (...) {
                    // A document that cannot tell its page count is treated as having none, which
                    // sends its records to page 0.
                    count = 0;
                }
            }
            // Also keeps the -1 and the 0 of a failure, so a PDF is asked once per map. The map
            // must not outlive a change of the opened documents.
            known = page_counts.emplace(pdf_key, count).first;
        }
        // The inner maximum covers a count of 0: 0 - 1 would give page -1.
        if (known->second >= 0)
            page = std::min(page, std::max(0, known->second - 1));
        return page;
    }

    // Called twice: once when the name of the price book is known, and again after the unit system
    // is settled, because the unit system is part of the key that picks the file.
    void recompute_price_config_path()
    {
        // When this fails, the path keeps the value it had before the call, at first the one
        // copied from the current state.
        guarded("open_project_price_book_path", [this] {
            const QString key = pricebook_standard_key(out_.classification, out_.unit_system, out_.currency,
                                                       out_.custom_standard_name);
            out_.price_config_path = kelvoran::price_config_path(
                out_.price_config_dir, key, sanitize_pricebook_name(out_._active_pricebook_name));
        });
    }

    // Step: standard, currency and a custom standard carried by the file.
    void restore_standard()
    {
        // Upper case, so that a stored "custom" still meets the comparison with "CUSTOM" below.
        out_.classification = text("classification", current_.classification).toUpper();
        out_.currency = text("currency", current_.currency);
        // Unlike the texts above, a stored null does not fall back to the current setting: it
        // reads as false.
        out_.standard_use_codes =
            has("standard_use_codes") ? flag(get("standard_use_codes")) : current_.standard_use_codes;
        // The file's own standard is added to those already known. Anything but a map is replaced
        // by an empty one, since the insertion by name further down needs a map.
        out_.custom_standards =
            current_.custom_standards.is_object() ? current_.custom_standards : Json::object();
        // The current custom standard is carried over first, so a project that uses a built-in
        // standard does not lose it.
        out_.custom_standard_name = current_.custom_standard_name;
        out_.custom_standard_rows = current_.custom_standard_rows;
        out_.custom_profile = current_.custom_profile;
        if (out_.classification != QLatin1String("CUSTOM"))
            return;
        QString name = text("custom_standard_name", current_.custom_standard_name);
        if (name.isEmpty())
            name = QStringLiteral("Custom");
        JsonList rows;
        if (const Json& saved = get("custom_standard_rows"); saved.is_array()) {
            for (const Json& row : saved) {
                if (row.is_object())
                    rows.push_back(row);
            }
        }
        // A custom standard without readable rows in the file borrows the rows of the current
        // state.
        if (rows.empty())
            rows = current_.custom_standard_rows;
        // The name is taken even when no rows are found; the list of standards and the profile
        // then stay as carried over above.
        out_.custom_standard_name = name;
        if (rows.empty())
            return;
        // Read from the payload, because out_.unit_system is filled by the next step and is not
        // set yet.
        const QString unit_system = text("unit_system", current_.unit_system);
        Json stored = Json::object();
        stored["name"] = to_json(name);
        // Copies the rows. They are moved into the state further down, so this has to come before
        // that.
        stored["rows"] = Json(rows);
        stored["unit_system"] = to_json(unit_system);
        stored["currency"] = to_json(out_.currency);
        stored["use_codes"] = out_.standard_use_codes;
        // A standard already known under the same name is replaced by the file's.
        out_.custom_standards[to_utf8(name)] = std::move(stored);
        out_.custom_standard_rows = std::move(rows);
        out_.custom_profile = Json::object({{"unit_system", to_json(unit_system)},
                                            {"currency", to_json(out_.currency)},
                                            {"name", to_json(name)}});
    }

    // Brings a stored text to the key of the unit system it stands for, so that the comparison in
    // restore_unit_system_again sets two keys of one form side by side.
    static QString known_unit_system(const QString& system) { return unit_system_or_metric(system).key; }

    void restore_unit_system()
    {
        out_.unit_system = known_unit_system(text("unit_system", current_.unit_system));
    }

    // The name must be set before the path is worked out from it; an empty name becomes "Default".
    void restore_price_book_choice()
    {
        QString name = text("active_pricebook_name", current_._active_pricebook_name);
        if (name.isEmpty())
            name = QStringLiteral("Default");
        out_._active_pricebook_name = name;
        out_.price_config_dir =
            current_.price_config_dir.isEmpty() ? kelvoran::price_config_dir() : current_.price_config_dir;
        out_.price_config_legacy_path = current_.price_config_legacy_path;
        out_.construction_config_path = current_.construction_config_path;
        // Copied first, so that there is a path even when the guarded computation below fails.
        out_.price_config_path = current_.price_config_path;
        recompute_price_config_path();
    }

    void restore_performance_settings()
    {
        // A value of another type counts as no settings at all, and every setting below then takes
        // its current value or is derived from one.
        const Json& settings =
            get("performance_settings").is_object() ? get("performance_settings") : empty_object();
        out_._autosave_enabled = flag_or(settings, "autosave_enabled", current_._autosave_enabled);
        // Mode and flag are kept in step: the flag is true exactly when the mode is "auto". A
        // known mode wins over a stored flag, so " Manual " gives "manual" and false whatever the
        // flag says.
        const QString mode = member_text(settings, "auto_budget_refresh_mode").trimmed().toLower();
        if (mode == QLatin1String("off") || mode == QLatin1String("auto") ||
            mode == QLatin1String("manual")) {
            out_._auto_budget_refresh_mode = mode;
            out_._auto_budget_refresh_enabled = mode == QLatin1String("auto");
        } else {
            // Without a known mode the flag decides, and it can give just "auto" or "off";
            // "manual" comes from a stored mode alone.
            out_._auto_budget_refresh_enabled =
                flag_or(settings, "auto_budget_refresh_enabled", current_._auto_budget_refresh_enabled);
            out_._auto_budget_refresh_mode =
                out_._auto_budget_refresh_enabled ? QStringLiteral("auto") : QStringLiteral("off");
        }
    }

    void restore_label_settings()
    {
        const Json& labels = get("measurement_label_settings").is_object() ? get("measurement_label_settings")
                                                                           : empty_object();
        // Compared exactly as stored, without trimming or lower case. A mode outside the four
        // known ones becomes "all", also when it came from the current state.
        QString mode = member_text(labels, "mode", current_._measurement_label_mode);
        if (mode != QLatin1String("all") && mode != QLatin1String("off") && mode != QLatin1String("focus") &&
            mode != QLatin1String("tools"))
            mode = QStringLiteral("all");
        out_._measurement_label_mode = mode;
        out_._measurement_label_tools.clear();
        if (const Json& tools = member(labels, "tools"); tools.is_array()) {
            for (const Json& tool : tools) {
                // Blank names are dropped, but a name that is kept is stored untrimmed. Repeated
                // names collapse in the set.
                const QString name = text_or(tool);
                if (!name.trimmed().isEmpty())
                    out_._measurement_label_tools.insert(name);
            }
        }
        const Json& style = member(labels, "style");
        out_._measurement_label_style = style.is_object() ? style : Json::object();
    }

    void restore_project_info()
    {
        out_.project_info = project_info_from_file(get("project_info"), get("project_name"));
    }

    // The entries point into the payload; the state gets copies, so it does not depend on the
    // payload's life.
    static JsonList copies(const std::vector<const Json*>& entries)
    {
        JsonList out;
        out.reserve(entries.size());
        for (const Json* entry : entries)
            out.push_back(*entry);
        return out;
    }

    void restore_project_lists()
    {
        // These lists are read strictly: a null or a number in their place ends the attempt, while
        // a missing key gives an empty list.
        out_.project_email_log = copies(entries("project_email_log"));
        out_.procurement_packages = copies(entries("procurement_packages"));
        out_.quantity_sets = with_quantity_set_ids(entries("quantity_sets"));
        // The project's own reference objects stay with the project, unchanged, until the user's
        // reference library can be read and merged without rewriting its file.
        out_.reference_objects = copies(entries("reference_objects"));
        out_.budget_versions.clear();
        // Read leniently, unlike the lists around it: a value that is no list leaves the versions
        // empty, and entries that are no maps are passed over.
        if (const Json& versions = get("budget_versions"); versions.is_array()) {
            for (const Json& version : versions) {
                if (version.is_object())
                    out_.budget_versions.push_back(version);
            }
        }
        out_.review_notes = copies(entries("review_notes"));
    }

    // A PDF of the file as the workers leave it: decoded, keyed and opened.
    struct PreparedPdf
    {
        // The key in the file, which the remap and all saved records refer to.
        QString saved_key;
        // Points into the payload, which must stay unchanged while the workers read it.
        const Json* entry = nullptr;
        QString name;
        // The key wanted for this PDF; restore_one_pdf may still add a suffix when it is taken.
        QString key;
        // Empty means there was nothing usable to load, and restore_pdfs leaves the entry out.
        QByteArray bytes;
        // Without a value when opening is turned off in the options or MuPDF refused the bytes.
        std::optional<PdfDocument> document;
    };

    // The decoding, hashing and opening of each PDF is its own; they run side by side, and what
    // depends on the PDFs before them (the keys taken, the order) follows in the file's order.
    void restore_pdfs()
    {
        const Json* embedded = find("pdf_embedded");
        // A project without PDFs is valid, so a missing key and a null are accepted; any other
        // value that is no map ends the attempt.
        if (!embedded || embedded->is_null())
            return;
        if (!embedded->is_object())
            throw ProjectRestoreError("pdf_embedded is not a map.");
        std::vector<PreparedPdf> pdfs;
        pdfs.reserve(embedded->size());
        // All entries are checked before the first one is decoded, so a malformed entry ends the
        // attempt without costly work.
        for (const auto& [saved_utf8, entry] : embedded->items()) {
            if (!entry.is_object())
                throw ProjectRestoreError("pdf_embedded entry is not a map: " + saved_utf8);
            pdfs.push_back({from_utf8(saved_utf8), &entry, {}, {}, {}, {}});
        }
        // Each worker writes to its own element alone, and the vector does not grow from here on,
        // so no lock is needed. Nothing in prepare_pdf touches the state being filled.
        parallel_for(pdfs.size(), [this, &pdfs](std::size_t i) { prepare_pdf(pdfs[i]); });
        // One after the other, because whether a key is taken depends on the PDFs stored before
        // it.
        for (PreparedPdf& pdf : pdfs) {
            if (!pdf.bytes.isEmpty())
                restore_one_pdf(pdf);
        }
    }

    // Leaves the bytes empty for an entry without usable data.
    void prepare_pdf(PreparedPdf& pdf) const
    {
        // Every return before the bytes are set drops the PDF from the project without ending the
        // restore. Its records then look for another PDF through resolve_record_pdf.
        const Json& data = member(*pdf.entry, "data");
        if (!data.is_string() || data.get_ref<const std::string&>().empty())
            return;
        // The payload may hold a marker in place of the text; resolve() leads to the bytes of the
        // file. The view copies nothing, so a large PDF is not held twice as Base64 text.
        const std::string_view text = lifted_ != nullptr
                                          ? lifted_->resolve(data.get_ref<const std::string&>())
                                          : data.get_ref<const std::string&>();
        // The name has three sources in turn: the stored one, the last part of the saved key, and
        // a fixed text. It must be settled before the key, which may be made from it.
        pdf.name = member_text(*pdf.entry, "name");
        if (pdf.name.isEmpty())
            pdf.name = last_path_component(pdf.saved_key);
        if (pdf.name.isEmpty())
            pdf.name = QStringLiteral("unknown.pdf");

        std::optional<QByteArray> decoded = base64_decode(text);
        if (!decoded || decoded->isEmpty())
            return;
        pdf.bytes = std::move(*decoded);
        // Keeping an embedded key spares the records saved under it a remap, unless another PDF
        // has already taken that key.
        pdf.key =
            pdf.saved_key.startsWith(kEmbeddedPrefix) ? pdf.saved_key : make_pdf_key(pdf.name, pdf.bytes);
        // With this turned off no document exists, and clamp_page can then enforce nothing but the
        // lower bound of 0.
        if (options_.open_pdf_documents) {
            try {
                pdf.document.emplace(PdfDocument::open(pdf.bytes));
            } catch (...) {
                // MuPDF refused the bytes: the PDF stays in the project with its bytes.
            }
        }
    }

    void restore_one_pdf(PreparedPdf& pdf)
    {
        QString key = pdf.key;
        // Keys can meet because several saved keys may lead to the same new one. With a document
        // count of 2, a taken key K is tried as K-3 and, if that is taken too, as K-4.
        if (is_loaded(key)) {
            // Never store a second PDF over the first: the suffix is counted on until it is free.
            qsizetype number = static_cast<qsizetype>(out_._pdf_state.document_count()) + 1;
            QString candidate;
            do {
                candidate = key + QLatin1Char('-') + QString::number(number++);
            } while (is_loaded(candidate));
            key = candidate;
        }
        // Entered even when the key did not change. The remap thus holds every loaded PDF under
        // its saved key, which scale_key relies on when it searches by file name.
        report_.pdf_remap[pdf.saved_key] = key;
        out_._pdf_state.set_bytes(key, pdf.bytes);
        out_._pdf_state.set_display_name(key, pdf.name);
        if (pdf.document)
            out_._pdf_state.set_document(key, std::move(*pdf.document));
        // The order and the set of loaded keys must change together: resolve_record_pdf searches
        // the one and checks against the other.
        out_._pdf_state.order.append(key);
        loaded_.insert(key);
    }

    void restore_pdf_order()
    {
        const Json& saved = get("pdf_order");
        // Without a stored order the PDFs stay in the order in which they were loaded.
        if (!saved.is_array() || saved.empty())
            return;
        QStringList order;
        std::set<QString> listed;
        for (const Json& entry : saved) {
            // The stored order names the saved keys, so each is mapped first. Keys without a
            // loaded PDF and repetitions are left out: with A, B and C loaded, a stored C, X, C, A
            // gives C, A and then B from the loop below.
            const QString key = remapped(text_or(entry, json_to_qstring(entry)));
            if (is_loaded(key) && listed.insert(key).second)
                order.append(key);
        }
        // Adds the loaded PDFs that the list does not name; without this they would be in the
        // project but missing from its order.
        for (const QString& key : out_._pdf_state.order) {
            if (listed.insert(key).second)
                order.append(key);
        }
        out_._pdf_state.order = order;
    }

    // Tries the saved key first and then its file name, for scales stored under a full path while
    // the PDF was saved under its bare name. If neither leads to a loaded PDF, the key is returned
    // as it was and the value is kept under it.
    QString scale_key(const QString& saved) const
    {
        QString mapped = remapped(saved);
        if (!is_loaded(mapped)) {
            const auto again = report_.pdf_remap.find(last_path_component(saved));
            if (again != report_.pdf_remap.end())
                mapped = again->second;
        }
        return mapped;
    }

    void restore_scales_and_rotations()
    {
        std::map<QString, double> restored_scales;
        // "scale_map" is looked at only when "scales" is absent altogether; a "scales" of the
        // wrong type does not lead to it.
        const Json& scales = has("scales") ? get("scales") : get("scale_map");
        if (scales.is_object()) {
            // A scale that is no number ends the attempt. When two saved keys lead to the same
            // PDF, the one read later stands.
            for (const auto& [key, value] : scales.items())
                restored_scales[scale_key(from_utf8(key))] = real_number(value, "scale");
        }
        out_._pdf_state.set_scales(restored_scales);
        std::map<QString, int> restored_rotations;
        const Json& rotations = has("pdf_rotations") ? get("pdf_rotations") : get("rotations");
        if (rotations.is_object()) {
            for (const auto& [key, value] : rotations.items()) {
                // The remainder keeps the sign in C++, so negative angles need the extra turn: 450
                // gives 90, and -90 stays -90 and becomes 270.
                const int degrees = whole_number(value, "rotation") % 360;
                restored_rotations[scale_key(from_utf8(key))] = degrees < 0 ? degrees + 360 : degrees;
            }
        }
        out_._pdf_state.set_rotations(restored_rotations);
    }

    // The entries kept, in the file's order.
    std::vector<std::pair<QString, double>> restore_page_map(const char* key, bool factors) const
    {
        // A list of pairs and not a map, because two saved keys may resolve to the same page; the
        // caller assigns them in order and the last one stands.
        std::vector<std::pair<QString, double>> target;
        const Json& saved = get(key);
        if (!saved.is_object())
            return target;
        for (const auto& [page_key_utf8, value] : saved.items()) {
            const QString page_key = from_utf8(page_key_utf8);
            // Cuts at the last separator, so a PDF key that itself contains "||" stays whole.
            const qsizetype cut = page_key.lastIndexOf(kKeySeparator);
            if (cut < 0)
                continue;
            // Wrapped as a JSON text so that the page number is read by the same rules as other
            // whole numbers. An entry whose page cannot be read is skipped.
            const auto page = whole_number_if(Json(to_utf8(page_key.mid(cut + kKeySeparator.size()))));
            if (!page)
                continue;
            // Null and blank text mean "not set". They take the neutral value of their kind, 1 for
            // a factor and 0 for a height, and the test below then leaves both out.
            const bool empty = value.is_null() || (value.is_string() && text_or(value).trimmed().isEmpty());
            double number = factors ? 1.0 : 0.0;
            if (!empty) {
                // NaN cannot be a usable result here, so it marks what could not be read; flags,
                // lists and maps are marked the same way and skipped.
                const double unreadable = std::numeric_limits<double>::quiet_NaN();
                number = value.is_string() || value.is_number() ? number_or(value, unreadable) : unreadable;
                if (std::isnan(number))
                    continue;
            }
            // The map holds only pages that differ from the default. A factor of 1 says nothing
            // and is dropped, while a floor height of 1 is a real height and is kept. Zero and
            // negative numbers are dropped for both.
            if (!(number > 0.0) || (factors && std::abs(number - 1.0) <= 1e-9))
                continue;
            const QString pdf_key =
                resolve_saved_pdf_key(page_key.left(cut), report_.pdf_remap, out_._pdf_state.order,
                                      out_._pdf_state.display_names());
            // Rebuilds the key with the PDF's present key, so later lookups need no remap.
            target.emplace_back(page_factor_key(pdf_key, *page), number);
        }
        return target;
    }

    void restore_page_maps()
    {
        out_.page_typical_factors = Json::object();
        for (const auto& [key, factor] : restore_page_map("page_typical_factors", true))
            out_.page_typical_factors[to_utf8(key)] = factor;
        out_.page_floor_heights.clear();
        for (const auto& [key, height] : restore_page_map("page_floor_heights", false))
            out_.page_floor_heights[key] = height;
    }

    void restore_price_book()
    {
        const Json& book = get("price_book");
        // Without a price book in the file the current rules stay and price_book_content_ remains
        // empty, which tells the caller that there is no file to write.
        if (!book.is_object()) {
            out_.material_price_rules = current_.material_price_rules;
            out_.labor_price_rules = current_.labor_price_rules;
            return;
        }
        PriceBook rules{normalize_price_rules(clean_price_rules(member(book, "materials"))),
                        normalize_price_rules(clean_price_rules(member(book, "labor")))};
        // Must come before the rules are moved into the state below. Nothing is written to disk
        // here: the content is handed out through price_book_file_content() and concerns the
        // caller once the restore has succeeded.
        price_book_content_ = price_book_file(rules, out_._active_pricebook_name);
        out_.material_price_rules = std::move(rules.materials);
        out_.labor_price_rules = std::move(rules.labor);
    }

    void restore_template_library()
    {
        const Json& book = get("construction_book");
        // A missing book keeps the current templates. A book that is a map but has no list of
        // types gives an empty library instead.
        if (!book.is_object()) {
            out_.construction_types = current_.construction_types;
            return;
        }
        // The project's templates stay as the file holds them; the user's library file is not
        // written from here.
        out_.construction_types.clear();
        if (const Json& types = member(book, "construction_types"); types.is_array()) {
            for (const Json& type : types) {
                if (type.is_object())
                    out_.construction_types.push_back(type);
            }
        }
    }

    void restore_render_settings()
    {
        // A stored resolution that is no whole number ends the attempt, whereas an unreadable
        // entry of the map below is merely skipped.
        out_._render_dpi =
            has("render_dpi") ? whole_number(get("render_dpi"), "render_dpi") : current_._render_dpi;
        out_._render_dpi_map.clear();
        const Json& saved = get("render_dpi_map");
        if (!saved.is_object())
            return;
        for (const auto& [key_utf8, value] : saved.items()) {
            const QString key = from_utf8(key_utf8);
            const qsizetype cut = key.indexOf(kKeySeparator);
            if (cut < 0)
                continue;
            const auto page = whole_number_if(Json(to_utf8(key.mid(cut + kKeySeparator.size()))));
            const auto dpi = whole_number_if(value);
            if (!page || !dpi)
                continue;
            out_._render_dpi_map[{key.left(cut), *page}] = *dpi;
        }
    }

    void restore_codes()
    {
        out_.sublayer_code_format =
            normalized_code_format(text("sublayer_code_format", current_.sublayer_code_format));
        // A starting point only: restore_groups_and_codes hands these counters to the renumbering
        // and afterwards replaces them with counters rebuilt from the items.
        const Json& counters = get("sub_evs_code_counters");
        out_.sub_evs_code_counters = counters.is_object() ? counters : Json::object();
    }

    // Strict about its elements: a single id that is no whole number ends the attempt. A missing
    // key, a text or a map gives an empty set, and null, a number or a flag in place of the list
    // throws. Repeated ids collapse.
    std::set<int> strict_id_set(std::string_view key) const
    {
        std::set<int> ids;
        const Json* value = find(key);
        if (!value)
            return ids;
        if (value->is_null() || value->is_number() || value->is_boolean())
            throw ProjectRestoreError(std::string(key) + " is not a list.");
        if (!value->is_array())
            return ids;
        for (const Json& id : *value)
            ids.insert(whole_number(id, key));
        return ids;
    }

    void restore_phase_side_sets()
    {
        out_._apartment_packages.clear();
        if (const Json* packages = map("apartment_packages")) {
            for (const auto& [key, value] : packages->items()) {
                // Map keys are texts in JSON and are read as numbers here. The key is read before
                // the value is looked at, so an unreadable key ends the attempt even when its
                // value would have been skipped.
                const int id = whole_number(Json(key), "apartment package key");
                if (value.is_object())
                    out_._apartment_packages[id] = value;
            }
        }
        out_._hidden_earthwork_ids = strict_id_set("hidden_earthworks");
        // Empty in the retry, because find() then gives an empty list for this key.
        out_._hidden_phases = strict_id_set("hidden_phases");
    }

    void restore_items()
    {
        // A converted list wins over the stored one, which is still in the older layout.
        const Json* items = legacy_.items ? &*legacy_.items : find("items");
        // A missing key, a text or a map gives a project without items; null, a number or a flag
        // ends the attempt, and the message quotes the value.
        if (items && (items->is_null() || items->is_number() || items->is_boolean()))
            throw ProjectRestoreError("items is not a list: " + dump_json(*items, -1));
        out_.items.clear();
        if (items && items->is_array()) {
            out_.items.reserve(items->size());
            for (const Json& entry : *items) {
                if (auto item = item_from_entry(entry))
                    out_.items.push_back(std::move(*item));
            }
        }

        ItemIdSet hidden;
        // Hidden items are saved by name, type, class and code instead of position, so they are
        // found again as long as all four agree; a member missing from the key is compared as
        // empty text.
        if (const Json& keys = get("hidden_item_keys"); keys.is_array()) {
            for (const Json& key : keys) {
                if (!key.is_object())
                    continue;
                const QString name = member_text(key, "name");
                const QString typ = member_text(key, "typ");
                const QString evs_class = member_text(key, "evs_class");
                const QString evs_code = member_text(key, "evs_code");
                // The first item of that identity not hidden yet, so that two equal items saved as
                // hidden both stay hidden.
                for (const Item& item : out_.items) {
                    if (item.name == name && item.typ == typ && item.evs_class == evs_class &&
                        item.evs_code == evs_code && !hidden.count(item.uid())) {
                        hidden.insert(item.uid());
                        break;
                    }
                }
            }
        }
        // The ids and the positions describe the same items and are set together. If the
        // derivation fails, the project opens with nothing hidden.
        guarded("open_project_hidden_items", [this, &hidden] {
            const HiddenItems derived = hidden_indices_from_ids(out_.items, hidden);
            out_._hidden_item_ids = derived.ids;
            out_._hidden_items = derived.positions;
        });
    }

    // What one saved measurement gives on its own, before the ids of those before it are known.
    struct ReadMeasurement
    {
        // Kept apart from the measurement, because the id is taken and mapped even when the rest
        // of the entry cannot be used.
        std::optional<int> saved_id;
        // Set when the entry names an item that exists and its fields read as a measurement.
        std::optional<Measurement> measurement;
    };

    void restore_measurements()
    {
        out_.measurements.clear();
        out_._next_measurement_id = 1;
        // Set here although earthworks are read later. A missing, unreadable, non-positive or too
        // large value starts the count at 1, and restore_earthworks raises it above the ids it
        // keeps.
        const int next_earthwork = whole_number_if(get("next_earthwork_id")).value_or(1);
        out_._next_earthwork_id = usable_id(next_earthwork) ? next_earthwork : 1;

        // More lenient than the items: a value that is no list leaves the project without
        // measurements and does not throw.
        const Json* list = legacy_.measurements ? &*legacy_.measurements : find("measurements");
        std::vector<const Json*> entries;
        if (list && list->is_array()) {
            entries.reserve(list->size());
            for (const Json& entry : *list) {
                if (entry.is_object())
                    entries.push_back(&entry);
            }
        }
        // Reading each entry is independent of the others and runs on several threads; the ids,
        // the remap and the pages follow in the file's order.
        std::vector<ReadMeasurement> read(entries.size());
        // Entries are handed out in groups so that a thread does not start anew for each small
        // record. 600 entries make (600 + 255) / 256 = 3 groups, the last from 512 to 599; no
        // entries make no group.
        constexpr std::size_t kChunk = 256;
        // Each group writes its own range of `read`, which has its full size already, and reads
        // the items, which nobody changes meanwhile.
        parallel_for((entries.size() + kChunk - 1) / kChunk, [&](std::size_t chunk) {
            const std::size_t end = std::min(entries.size(), (chunk + 1) * kChunk);
            for (std::size_t i = chunk * kChunk; i < end; ++i)
                read[i] = read_measurement(*entries[i]);
        });
        out_.measurements.reserve(entries.size());
        std::set<int> received;
        // Shared by all measurements, so a PDF with thousands of them is asked for its page count
        // once.
        std::map<QString, int> page_counts;
        for (ReadMeasurement& entry : read)
            restore_one_measurement(entry, received, page_counts);

        // Links are mapped in a second pass because a measurement may point to one that stands
        // later in the file, whose new id is not known during the first. An id without an entry
        // stays as it is.
        auto& remap = report_.measurement_remap;
        auto map_link = [&remap](std::optional<int>& link) {
            if (!link)
                return;
            const auto found = remap.find(*link);
            if (found != remap.end())
                link = found->second;
        };
        for (Measurement& m : out_.measurements) {
            map_link(m.opening_link_mid);
            map_link(m.cutout_parent_mid);
            map_link(m.offset_source_mid);
            // map_link replaces the value but does not clear it, so taking the number back out is
            // valid.
            for (int& source : m.offset_source_mids) {
                std::optional<int> link = source;
                map_link(link);
                source = *link;
            }
        }
        // Works on the sources after they carry their new ids, which is why it follows the loop.
        normalize_finish_layer_source_refs(out_.items, out_.measurements);
        mark_walls_of_older_file();
    }

    // A file from before walls carried their automatic mark knew automatic walls by their item's
    // name only; its walls of such items are taken as marked so the next run still replaces them.
    void mark_walls_of_older_file()
    {
        // Only a stored true marks a newer file. A missing key, null and false all lead to the
        // recognition by item.
        const Json& recorded = get("auto_wall_marks");
        if (recorded.is_boolean() && recorded.get<bool>())
            return;
        for (Measurement& m : out_.measurements) {
            if (is_auto_room_wall_measurement(m, out_.items))
                m.auto_wall = true;
        }
    }

    // The place of each stored name in measurement_fields().
    static const std::unordered_map<std::string_view, std::size_t>& measurement_field_positions()
    {
        // Built once, on the first call. The language makes this initialization wait for one
        // thread, which matters because several workers may arrive here together.
        static const std::unordered_map<std::string_view, std::size_t> positions = [] {
            std::unordered_map<std::string_view, std::size_t> out;
            const auto& fields = measurement_fields();
            for (std::size_t i = 0; i < fields.size(); ++i)
                out.emplace(fields[i].name, i);
            return out;
        }();
        return positions;
    }

    // Reads one entry without changing anything shared, since it runs on several threads at once.
    // It neither assigns an id nor checks the PDF; both depend on the other records and follow in
    // restore_one_measurement.
    ReadMeasurement read_measurement(const Json& entry) const
    {
        ReadMeasurement out;
        // Read before the first return, so that an entry without a valid item still reports its
        // id.
        out.saved_id = whole_number_if(member(entry, "id"));
        const auto item_idx = whole_number_if(member(entry, "item_idx"));
        // The test for negative numbers has to come before the cast, which would turn -1 into a
        // huge position.
        if (!item_idx || *item_idx < 0 || static_cast<std::size_t>(*item_idx) >= out_.items.size())
            return out;
        // The known fields only, in one pass over the entry and without copying them; the values
        // the reader gives itself stand in for the stored ones.
        const auto& positions = measurement_field_positions();
        // One slot per known field, in the order of measurement_fields(); a null pointer means the
        // entry lacks the field. Stored names that are not in the table are ignored.
        std::vector<const Json*> values(measurement_fields().size(), nullptr);
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            if (const auto found = positions.find(it.key()); found != positions.end())
                values[found->second] = &it.value();
        }
        // Two levels of absence: a null result means there is no such field at all, a slot holding
        // null means the entry did not give it.
        const auto slot = [&](std::string_view name) -> const Json** {
            const auto found = positions.find(name);
            return found == positions.end() ? nullptr : &values[found->second];
        };
        static const Json zero = 0;
        static const Json null_value;
        // The index already read as a number replaces the stored value, so an index saved as the
        // text "3" arrives as 3. The slots point to this and the other local values, so they must
        // live until measurement_from_values has run.
        const Json item_value = *item_idx;
        // The id is given in the file's order afterwards; any whole number reads here.
        if (const Json** id = slot("id"))
            *id = &zero;
        if (const Json** item = slot("item_idx"))
            *item = &item_value;
        // An entry without "holes" is handed on as if it had stored null, instead of as lacking
        // the field.
        if (const Json** holes = slot("holes"); holes && *holes == nullptr)
            *holes = &null_value;
        // Holds the numbers the slots below point to. Null, blank and unreadable texts become 0
        // here, while a field the entry lacks stays lacking.
        std::array<Json, 3> numbers;
        const std::array<std::string_view, 3> number_keys{"value", "opening_width", "opening_height"};
        for (std::size_t k = 0; k < number_keys.size(); ++k) {
            if (const Json** number = slot(number_keys[k]); number && *number) {
                numbers[k] = number_or(**number);
                *number = &numbers[k];
            }
        }
        // A record that cannot be read costs itself and not the restore: the result then has an id
        // but no measurement.
        try {
            out.measurement = measurement_from_values(values);
            out.measurement->auto_wall = stored_auto_wall_mark(entry);
            out.measurement->offset_source_mids = stored_offset_source_mids(entry);
        } catch (const RecordError&) {
        }
        return out;
    }

    void restore_one_measurement(ReadMeasurement& entry, std::set<int>& received,
                                 std::map<QString, int>& page_counts)
    {
        const std::optional<int> saved_id = entry.saved_id;
        // Keeps the saved id where it can. Saved ids 5, 5, 2 become 5, 6, 2: the second 5 is taken
        // and gets the counter's value, and 2 is still free. The counter stands above every id
        // given so far, so its value cannot be taken.
        int id = saved_id.value_or(out_._next_measurement_id);
        if (!usable_id(id) || received.count(id))
            id = out_._next_measurement_id;
        // For an id that occurs twice the later entry overwrites the earlier one, so links to it
        // follow the later entry.
        if (saved_id)
            report_.measurement_remap[*saved_id] = id;
        // Done before the check for a measurement, so the id of an unreadable entry is used up and
        // no other record receives it.
        received.insert(id);
        out_._next_measurement_id = std::max(out_._next_measurement_id, id + 1);
        if (!entry.measurement)
            return;

        Measurement& measurement = *entry.measurement;
        measurement.id = id;
        const auto pdf = resolve_record_pdf(measurement.pdf_path);
        if (!pdf) {
            if (saved_id) {
                // The measurement is not loaded, so its mapping goes too and the report does not
                // list it as placed. Its id stays in `received` and is not given again.
                const auto found = report_.measurement_remap.find(*saved_id);
                if (found != report_.measurement_remap.end() && found->second == id)
                    report_.measurement_remap.erase(found);
            }
            return;
        }
        measurement.pdf_path = *pdf;
        measurement.page_index = clamp_page(*pdf, measurement.page_index, page_counts);
        out_.measurements.push_back(std::move(measurement));
    }

    void restore_dimensions()
    {
        out_.dimensions.clear();
        const Json& list = get("dimensions");
        if (!list.is_array())
            return;
        for (const Json& entry : list) {
            // Unreadable entries and those whose PDF cannot be found are skipped, and a value that
            // is no list gives no dimensions.
            auto record = dimension_from_json(entry);
            if (!record)
                continue;
            const auto pdf = resolve_record_pdf(record->pdf_path);
            if (!pdf)
                continue;
            record->pdf_path = *pdf;
            record->page_index = clamp_page(*pdf, record->page_index);
            // The state keeps dimensions as JSON, so the record is written back once its PDF and
            // page are corrected.
            out_.dimensions.push_back(to_json(*record));
        }
    }

    void restore_earthworks()
    {
        out_.earthworks.clear();
        for (const Json* entry : entries("earthworks")) {
            Json fields = Json::object();
            // Copies the known fields alone; whatever else the entry holds is not carried on.
            for (const auto& field : earthwork_fields()) {
                const std::string key(field.name);
                if (const auto it = entry->find(key); it != entry->end())
                    fields[key] = *it;
            }
            // A missing, unreadable or out-of-range id is replaced by the counter's value before
            // the record is built.
            if (!fields.contains("id") || !usable_id(whole_number_if(fields["id"]).value_or(0)))
                fields["id"] = out_._next_earthwork_id;
            // The limit of 2^30 keeps the cast to int within range for any list. Points that are
            // no list count as 0.
            const int point_count =
                fields.contains("points") && fields["points"].is_array()
                    ? static_cast<int>(std::min<std::size_t>(fields["points"].size(), 1u << 30))
                    : 0;
            Json segments = Json::array();
            // Slope segments are indices into the outline, so they are brought in line with the
            // number of points before they are stored.
            for (int index : normalize_segment_indices(member(fields, "slope_segments"), point_count))
                segments.push_back(index);
            fields["slope_segments"] = std::move(segments);
            fields["subcomponents"] =
                Json(normalize_earthwork_subcomponents(member(fields, "subcomponents"), point_count));
            // Fills in what older or damaged entries lack: a missing or unreadable number becomes
            // 0, so the entry is not lost for want of one of these fields.
            for (const char* key : {"existing_level", "planned_level", "depth", "bottom_level",
                                    "below_planned", "bottom_offset", "slope_angle", "value", "deducted"})
                fields[key] = number_or(member(fields, key));
            QString depth_mode = member_text(fields, "depth_mode");
            fields["depth_mode"] = to_json(depth_mode.isEmpty() ? QStringLiteral("manual") : depth_mode);
            fields["net"] = fields.contains("net") && flag(fields["net"]);

            EarthworkMeasurement earthwork;
            try {
                // What still cannot be read after the defaults were filled in is skipped, and the
                // counter is not raised for it.
                earthwork = earthwork_from_json(fields);
            } catch (const RecordError&) {
                continue;
            }
            const auto pdf = resolve_record_pdf(earthwork.pdf_path);
            if (!pdf)
                continue;
            earthwork.pdf_path = *pdf;
            // Raised after each earthwork kept, so that the next one without a usable id gets a
            // number above it.
            out_._next_earthwork_id = std::max(out_._next_earthwork_id, earthwork.id + 1);
            out_.earthworks.push_back(std::move(earthwork));
        }
    }

    // Entries that are no texts are kept as their JSON text, so none is dropped and the positions
    // stay as stored.
    static QStringList texts_of(const Json& list)
    {
        QStringList out;
        if (list.is_array()) {
            for (const Json& entry : list)
                out << text_or(entry, json_to_qstring(entry));
        }
        return out;
    }

    void restore_groups_and_codes()
    {
        // Emptied before the guarded read, so that a failure in it leaves empty or partly read
        // groups and not undefined ones.
        out_._measurement_item_groups = Json::object();
        out_._earthwork_item_groups = Json::object();
        out_._measurement_item_group_order.clear();
        out_._earthwork_item_group_order.clear();
        if (const Json& groups = get("item_display_groups"); groups.is_object()) {
            guarded("open_project_item_groups", [&] {
                const Json& measurements = member(groups, "measurements");
                const Json& earthworks = member(groups, "earthworks");
                if (const Json& g = member(measurements, "groups"); g.is_object())
                    out_._measurement_item_groups = g;
                out_._measurement_item_group_order = texts_of(member(measurements, "order"));
                if (const Json& g = member(earthworks, "groups"); g.is_object())
                    out_._earthwork_item_groups = g;
                out_._earthwork_item_group_order = texts_of(member(earthworks, "order"));
            });
        }
        rebuild_items_sorted(out_);
        out_.evs_code_counters = Json::object();
        // The groups read are keyed by the codes as stored; an item renumbered now keeps its group.
        const GroupKeyTracker keys(out_.items);
        // Renumbers the items and notes each changed code in renamed_codes_. The tracker above
        // must be made before this call, as it needs the old codes, and carry() below must follow
        // it.
        rebuild_evs_counters(out_.items, out_.classification, out_.evs_code_counters,
                             out_.sub_evs_code_counters, &renamed_codes_);
        keys.carry(out_._measurement_item_groups, out_.items);
        // Groups of any shape become clean item groups before the tree is built from them (the
        // earthwork keys need the window's code lookup, so the window cleans those).
        clean_measurement_item_groups(out_);
        // Replaces the counters read from the file by counters taken from the items as they now
        // stand.
        out_.sub_evs_code_counters = rebuild_sub_evs_counters(out_.items);
    }

    void repair_openings_and_numbers()
    {
        // Stays empty without opened documents; the conversion is then called without a way to
        // look for walls.
        OpeningParentFinder find_parent;
        if (out_._pdf_state.has_documents()) {
            find_parent = [this](const QString& pdf, int page, const Point& point) {
                return nearest_wall_for_opening(out_, pdf, page, point);
            };
        }
        // The calls build on one another through the same two lists: converted openings are there
        // when the defaults are filled in, and those values are there when linked openings are
        // deducted. Do not reorder them.
        convert_count_openings(out_.items, out_.measurements, find_parent);
        fill_opening_defaults_and_values(out_.items, out_.measurements);
        deduct_linked_openings(out_.items, out_.measurements);
        repair_items(out_.items);
        guarded("open_project_opening_links", [this] { refresh_opening_links(out_); });
    }

    void restore_phases()
    {
        Json state;
        // A stored phase_state is used whole. Otherwise one is put together from the separate keys
        // and the sets read earlier, so the controller is given the same shape either way.
        if (const Json& saved = get("phase_state"); saved.is_object()) {
            state = saved;
        } else {
            state = Json::object();
            state["phases"] = get("phases").is_array() ? get("phases") : Json::array();
            Json hidden = Json::array();
            for (int id : out_._hidden_phases)
                hidden.push_back(id);
            state["hidden_phases"] = std::move(hidden);
            state["apartment_packages"] =
                json_object_of(out_._apartment_packages, [](int id) { return std::to_string(id); });
            state["next_phase_id"] = has("next_phase_id") ? get("next_phase_id") : Json(1);
        }
        // Phases name their PDF by the saved key, which may have changed on loading. The change is
        // made in the local copy, as the payload is const and may serve a second attempt.
        if (auto it = state.find("phases"); it != state.end() && it->is_array()) {
            for (Json& phase : *it) {
                if (phase.is_object() && phase.contains("pdf_path"))
                    phase["pdf_path"] = to_json(remapped(text_or(phase["pdf_path"])));
            }
        }
        out_.phases.clear();
        out_._next_phase_id = 1;
        // An exception from the controller is noted and does not lead to the retry. What ends the
        // attempt are the strict readings of the phase keys in restore_phase_side_sets.
        guarded("open_project_restore_phase_state", [this, &state] {
            PhaseController controller(out_);
            controller.restore_state(state);
        });
    }

    // A budget store of another shape than a map is read as empty: the rest of the project opens.
    const Json* store(std::string_view key) const
    {
        const Json* value = find(key);
        return value != nullptr && value->is_object() ? value : nullptr;
    }

    void restore_budget()
    {
        // Overrides are stored by item position. They are collected first and then fitted to the
        // restored items in one call.
        std::vector<std::pair<int, Json>> overrides;
        if (const Json* saved = store("budget_overrides")) {
            for (const auto& [key, value] : saved->items()) {
                // Negative numbers are the markers of manual rows, never an item.
                const auto index = whole_number_if(Json(key));
                if (index && *index >= 0 && value.is_object())
                    overrides.emplace_back(*index, value);
            }
        }
        out_._budget_overrides = remap_budget_overrides(overrides, out_.items);

        auto& unmapped = out_._budget_unmapped_overrides.edit();
        unmapped.clear();
        if (const Json* saved = store("budget_unmapped_overrides")) {
            for (const auto& [key, value] : saved->items()) {
                const QStringList parts = split_store_key(from_utf8(key));
                // Only keys of exactly three parts with a map as value fit this store; others are
                // skipped.
                if (parts.size() == 3 && value.is_object())
                    unmapped[{parts[0], parts[1], parts[2]}] = value;
            }
        }
        auto& code_overrides = out_._budget_code_overrides.edit();
        code_overrides.clear();
        if (const Json& saved = get("budget_code_overrides"); saved.is_object()) {
            for (const auto& [key, value] : saved.items()) {
                if (value.is_object())
                    code_overrides[from_utf8(key)] = value;
            }
        }
        JsonList& manual_rows = out_._manual_budget_rows.edit();
        manual_rows.clear();
        if (const Json& rows = get("manual_budget_rows"); rows.is_array()) {
            // Takes the rows of any type, in their order; the loop below therefore asks for a map
            // before it removes a member.
            manual_rows.assign(rows.begin(), rows.end());
            // An identity is this session's; one read from a file could stand for another row.
            for (Json& row : manual_rows) {
                if (row.is_object())
                    row.erase(std::string(MANUAL_ROW_IDENTITY_KEY));
            }
        }
        // The quantity sets' generated rows are already among the saved manual rows; the window
        // regenerates them with the budget refresh.
        out_._budget_auto_comment = text("budget_auto_comment", QString()).trimmed();
        out_._budget_auto_price_origin = text("budget_auto_price_origin", QString()).trimmed();
        // Runs after both stores are filled, as it works from the manual rows and on the code
        // overrides.
        add_procurement_code_overrides(manual_rows, code_overrides);

        auto& manual_values = out_._budget_manual_values.edit();
        manual_values.clear();
        if (const Json* saved = store("budget_manual_values")) {
            // Unlike the stores above, a value of any type is kept here, and the key may have any
            // number of parts.
            for (const auto& [key, value] : saved->items())
                manual_values[split_store_key(from_utf8(key))] = value;
        }
        auto& units_by_code = out_._budget_manual_units_by_code.edit();
        units_by_code.clear();
        if (const Json& saved = get("budget_manual_units_by_code"); saved.is_object()) {
            for (const auto& [key, value] : saved.items()) {
                if (value.is_object())
                    units_by_code[from_utf8(key)] = value;
            }
        }
        out_._planyard_budget_mapping = Json::object();
        if (const Json& saved = get("planyard_budget_mapping"); saved.is_object()) {
            for (const auto& [key, value] : saved.items()) {
                if (value.is_object())
                    out_._planyard_budget_mapping[key] = value;
            }
        }
        // A missing key keeps the current percentage, but a key that is present and null or
        // unreadable gives 0. number_or alone could not tell the two apart.
        auto percent = [this](const char* key, double current) {
            return has(key) ? number_or(get(key), 0.0) : current;
        };
        out_._planyard_budget_percent = percent("planyard_budget_percent", current_._planyard_budget_percent);
        out_._planyard_client_percent = percent("planyard_client_percent", current_._planyard_client_percent);
        out_._planyard_target_percent = percent("planyard_target_percent", current_._planyard_target_percent);
        out_._planyard_root_enabled = has("planyard_root_enabled") ? flag(get("planyard_root_enabled"))
                                                                   : current_._planyard_root_enabled;
        out_._planyard_root_code = text("planyard_root_code", current_._planyard_root_code).trimmed();
        // Blank text counts as no code and becomes "1"; the name below may stay empty.
        if (out_._planyard_root_code.isEmpty())
            out_._planyard_root_code = QStringLiteral("1");
        out_._planyard_root_name = text("planyard_root_name", current_._planyard_root_name).trimmed();
        // The stores were saved under the codes before the renumbering on opening.
        move_budget_codes(out_, renamed_codes_);
    }

    void restore_quote()
    {
        // A missing or malformed quote gives an empty map, not the quote of the project being
        // replaced.
        const Json& quote = get("quote_state");
        out_.quote_state = quote.is_object() ? quote : Json::object();
    }

    void restore_unit_system_again()
    {
        // Differs from the first reading in its fallback: a file that names no unit system was
        // read under the current one until here and is now taken as metric. With a current system
        // other than metric, this is where the finished state is switched; otherwise both readings
        // agree and nothing happens.
        const QString system = known_unit_system(text("unit_system", QStringLiteral("metric")));
        if (system != out_.unit_system) {
            // The switch works on a JSON map of the manual units, so the store is copied out,
            // changed and written back in full.
            Json manual_units = json_object_of(out_._budget_manual_units_by_code.get());
            switch_unit_system(out_, system, manual_units);
            auto& units_by_code = out_._budget_manual_units_by_code.edit();
            units_by_code.clear();
            for (const auto& [code, value] : manual_units.items())
                units_by_code[from_utf8(code)] = value;
        }
        // The unit system is final now. It is part of the price book's key, so the path from the
        // first steps may point to the wrong book.
        recompute_price_config_path();
    }

    void restore_current_page()
    {
        out_.current_pdf.reset();
        const Json& saved = get("current_pdf");
        if (saved.is_string()) {
            // The current PDF is saved under its old key as well; if it was not loaded, the first
            // PDF of the order takes its place, and without PDFs there is none.
            const QString key = remapped(text_or(saved));
            if (is_loaded(key))
                out_.current_pdf = key;
        }
        if (!out_.current_pdf && !out_._pdf_state.order.isEmpty())
            out_.current_pdf = out_._pdf_state.order.front();
        // A missing page means the first one. A stored value that is no whole number ends the
        // attempt, even this late.
        out_.current_page = has("current_page") ? whole_number(get("current_page"), "current_page") : 0;
    }

    void count_what_was_loaded()
    {
        // The file's own counts, also for a retry that left its phase data out: the phases the
        // file holds are no less there for not being restored.
        Json file = Json::object();
        for (const auto& [count_key, payload_key] : kCountKeys) {
            const auto found = payload_.find(payload_key);
            const Json* list = found == payload_.end() ? nullptr : &*found;
            // The converted lists are counted where there are any, so that file and state are
            // compared in the same layout.
            if (std::string_view(payload_key) == "items" && legacy_.items)
                list = &*legacy_.items;
            if (std::string_view(payload_key) == "measurements" && legacy_.measurements)
                list = &*legacy_.measurements;
            file[count_key] = list_length(list);
        }
        report_.file_counts = std::move(file);
        report_.loaded_counts = state_open_counts(out_);
        // Just PDFs and measurements decide: 10 measurements in the file and 9 loaded make the
        // open lossy, while an item less does not, though both counts are in the report.
        report_.lossy = report_.loaded_counts["pdfs"].get<std::size_t>() <
                            report_.file_counts["pdfs"].get<std::size_t>() ||
                        report_.loaded_counts["measurements"].get<std::size_t>() <
                            report_.file_counts["measurements"].get<std::size_t>();
        report_.file_pdf_order.clear();
        std::set<QString> listed;
        // Keys whose PDF was not loaded are listed as well, under their saved key. Two keys that
        // lead to the same PDF appear once.
        for (const QString& key : texts_of(get("pdf_order"))) {
            const QString mapped = remapped(key);
            if (listed.insert(mapped).second)
                report_.file_pdf_order << mapped;
        }
    }

    // The state being filled. It is still private to the attempt, so a throw at any point harms
    // nothing the window shows.
    ProjectState& out_;
    // Read for values the file leaves out, and const so that no step can write to it.
    const ProjectState& current_;
    const Json& payload_;
    // Looked at in find() alone, so reading the payload past find() brings phase data back into
    // the retry.
    const bool without_phases_;
    RestoreReport& report_;
    const OpenOptions& options_;
    // Where the long strings of the file stay, when the payload holds markers for them.
    const LiftedStrings* lifted_ = nullptr;
    // A list set here goes before the payload's list of the same name.
    LegacyLists legacy_;
    // The keys of the PDFs stored so far, the same ones as in the order, kept as a set for quick
    // lookup.
    std::set<QString> loaded_;
    // Has a value only when the payload carries a price book as a map.
    std::optional<Json> price_book_content_;
};

} // namespace

// Runs one attempt and turns every exception into part of the outcome. On success the outcome
// holds the state; on failure it holds no state but the error text and the exception.
AttemptOutcome attempt_restore(const ProjectState& current, const Json& payload, bool without_phases,
                               RestoreReport& report, const OpenOptions& options, const LiftedStrings* lifted)
{
    AttemptOutcome outcome;
    auto fresh = std::make_unique<ProjectState>();
    // Starts from an empty report, so that a second attempt with the same object carries over no
    // remaps or failures from the first.
    report = RestoreReport{};
    try {
        Restore restore(*fresh, current, payload, without_phases, report, options, lifted);
        restore.run();
        outcome.price_book = restore.price_book_file_content();
        // Reached only when every step came through. Moving the pointer leaves the state itself
        // where it is, so the reference held by `restore` stays valid until it goes out of scope.
        outcome.state = std::move(fresh);
    } catch (const std::exception& failure) {
        outcome.error = QString::fromUtf8(failure.what());
        // Keeps the exception itself besides its text, so a caller can throw the original again
        // with its type.
        outcome.failure = std::current_exception();
    } catch (...) {
        // For exceptions not derived from std::exception, which have no what() to quote.
        outcome.error = describe_current_exception();
        outcome.failure = std::current_exception();
    }
    return outcome;
}

} // namespace kelvoran
