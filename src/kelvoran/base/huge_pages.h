#pragma once
// Buffers of many megabytes filled at once (a project file read whole, the PDFs decoded from it):
// their first touch costs a page fault for every 4 KB unless the system backs them with huge pages,
// which it does where asked to.

#include <cstddef>

namespace kelvoran {

// Asks for huge pages behind the whole pages of [data, data + size); a no-op where the system has
// none or the buffer is small.
void advise_huge_pages(void* data, std::size_t size);

} // namespace kelvoran
