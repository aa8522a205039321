#pragma once
// The project file's text, written straight from a payload and the records a snapshot holds beside
// it, with the same bytes as dump_json(payload) of the full payload. Used by project_io only: the
// snapshot's text, the streamed write of a large project, and the check that refuses a payload of
// placeholders.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QString>

#include <string>
#include <unordered_map>
#include <vector>

namespace kelvoran::file_text {

// PDF key (UTF-8) to the Base64 text written as that PDF's "data" in pdf_embedded.
using SplicedTexts = std::unordered_map<std::string, const std::string*>;

// Where the text takes what the JSON leaves out: the PDF texts of pdf_embedded by key, and the
// records of the three top-level lists.
struct TextSources
{
    const SplicedTexts* spliced = nullptr;
    std::size_t spliced_bytes = 0;
    const std::vector<Item>* items = nullptr;
    const std::vector<Measurement>* measurements = nullptr;
    const std::vector<EarthworkMeasurement>* earthworks = nullptr;
};

std::string text_of(const Json& payload, const TextSources& sources);

// The file written in chunks through a temporary of its own (AtomicFileWriter): flushed to disk,
// then renamed over the target, as write_file_atomically does for one buffer. A large project
// never exists as one string.
void write_streamed_file(const QString& path, const Json& payload, const TextSources& sources);

// The placeholders of a snapshot's payload_without_pdf_data(), which must never reach a file.
bool has_placeholders(const Json& payload);

} // namespace kelvoran::file_text
