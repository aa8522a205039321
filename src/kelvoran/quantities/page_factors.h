#pragma once
// Page keys and typical-floor multipliers. A page key is the PDF key, "||" and the page index
// ("embedded://Plan.pdf#0123456789ab||3" for page 4). A multiplier stored for a page also applies
// to the same page of every other copy of that drawing in the project: two PDF keys match when
// they are equal or share a name variant (the file name inside the key, its base name, the
// registry's display name ...), unless a page's own entry holds a multiplier other than 1.
//
// The lookups search the stored entries in their stored order, so the first matching entry wins.
// Both the window's map of reals and a JSON object as the project file holds it (whose values may
// be text or empty) are accepted.

#include "kelvoran/base/json_io.h"

#include <QString>
#include <QStringList>

#include <map>
#include <set>

namespace kelvoran {

// PDF key to the name the user sees.
using PdfDisplayNames = std::map<QString, QString>;

QString page_factor_key(const QString& pdf_key, int page_index);

// The lower-cased, trimmed texts that stand for the same file as the key, empty ones dropped: the
// key; for an "embedded://" key the display name inside it (the text up to the digest's "#", the
// last one, so "Floor #1.pdf" and "Floor #2.pdf" stay apart); the key's last path component and
// that component without its digest; the display name and its last path component.
std::set<QString> pdf_key_names_for_typical(const QString& pdf_key,
                                            const PdfDisplayNames* display_names = nullptr);

bool pdf_keys_match_for_typical(const QString& left, const QString& right,
                                const PdfDisplayNames* display_names = nullptr);

// The multiplier of a page, always finite and above 0 (1 for a page without one).
double page_typical_factor(const std::map<QString, double>& factors, const QString& pdf_key, int page_index,
                           const PdfDisplayNames* display_names = nullptr);
double page_typical_factor(const Json& factors, const QString& pdf_key, int page_index,
                           const PdfDisplayNames* display_names = nullptr);

// Every stored key, in stored order, that names this page of this PDF or of a matching copy, the
// page's own key included.
QStringList matching_page_factor_keys(const std::map<QString, double>& factors, const QString& pdf_key,
                                      int page_index, const PdfDisplayNames* display_names = nullptr);
QStringList matching_page_factor_keys(const Json& factors, const QString& pdf_key, int page_index,
                                      const PdfDisplayNames* display_names = nullptr);

// Sets a page's multiplier: removes every matching key, then stores the value under the page's
// own key unless it is 1.
void set_page_typical_factor(std::map<QString, double>& factors, const QString& pdf_key, int page_index,
                             double value, const PdfDisplayNames* display_names = nullptr);
void set_page_typical_factor(Json& factors, const QString& pdf_key, int page_index, double value,
                             const PdfDisplayNames* display_names = nullptr);

// The same rules inside a project whose loaded PDFs are loaded_pdf_keys: a stored key whose PDF part
// is a loaded PDF matches that PDF only, so two different drawings of the same file name never share
// a multiplier, while a key left by an earlier copy of a drawing (its PDF no longer loaded) still
// reaches the copy loaded now. Setting a multiplier removes the page's own key and such orphan keys.
double page_typical_factor_in_project(const Json& factors, const QString& pdf_key, int page_index,
                                      const PdfDisplayNames& display_names,
                                      const std::set<QString>& loaded_pdf_keys);
QStringList matching_page_factor_keys_in_project(const Json& factors, const QString& pdf_key, int page_index,
                                                 const PdfDisplayNames& display_names,
                                                 const std::set<QString>& loaded_pdf_keys);
void set_page_typical_factor_in_project(Json& factors, const QString& pdf_key, int page_index, double value,
                                        const PdfDisplayNames& display_names,
                                        const std::set<QString>& loaded_pdf_keys);

} // namespace kelvoran
