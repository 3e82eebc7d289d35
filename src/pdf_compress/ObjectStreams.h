#pragma once
// Object streams hold many objects in one compressed stream, and the object
// model decodes such a stream whole the first time it reads an object from
// it: a few hundred kilobytes of file can decode to gigabytes.
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>

#include <cstdint>
#include <memory>

#include "Result.h"

namespace quorvel {

// The largest decoded object stream accepted. Real ones are small: writers
// put a hundred or so objects in each, and the largest in our sample of real
// files decodes to 18 KB. The limit is far above that and still keeps what
// the object model holds for one stream modest.
inline constexpr std::uint64_t MAX_OBJECT_STREAM_BYTES = 32ull << 20;
// The most all object streams of a file may decode to together: each may stay
// under the limit above while hundreds of them hold gigabytes. A big real
// document has a few thousand streams of a few kilobytes.
inline constexpr std::uint64_t MAX_OBJECT_STREAMS_TOTAL_BYTES = 256ull << 20;

// Decodes every object stream the cross-reference section names, counting
// and keeping nothing, and refuses the file ("invalid_pdf|...") when one
// decodes past `limit` or all together past `total_limit`. Meant to run before
// any object kept in an object stream is read. `source` reads the same file
// as `pdf` (a source of its own): the streams' dictionaries are read from it
// without the object model.
// The object model reads an object by recursion through what reading it
// leads to (a stream's /Length, the object stream an object is kept in, what
// that stream's dictionary refers to), as long a chain as the file makes: the
// objects along such chains are read here, from their far end, so that no
// later read recurses more than a step or two.
Result<void> check_object_streams(QPDF& pdf, std::shared_ptr<InputSource> source,
                                  std::uint64_t limit = MAX_OBJECT_STREAM_BYTES,
                                  std::uint64_t total_limit = MAX_OBJECT_STREAMS_TOTAL_BYTES);

}  // namespace quorvel
