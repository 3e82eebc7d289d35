#include "ObjectStreams.h"

#include <set>

#include "Object.h"

namespace quorvel {

Result<void> check_object_streams(QPDF& pdf, std::uint64_t limit) {
    std::set<int> streams;
    try {
        for (auto& [id, entry] : pdf.getXRefTable())
            if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
    } catch (const std::exception& e) {
        return fail("invalid_pdf|" + std::string(e.what()));
    }
    for (int number : streams) {
        ByteCounter counter(limit);
        try {
            // Decoded as the object model decodes it to read the objects inside.
            pdf.getObjectByID(number, 0).pipeStreamData(&counter, 0, qpdf_dl_specialized, true, false);
        } catch (const std::exception&) {
            // A stream that cannot be read is the object model's to report when
            // an object inside it is needed.
        }
        if (counter.over())
            return fail("invalid_pdf|Object stream " + std::to_string(number) + " decodes to more than " +
                        std::to_string(limit >> 20) + " MiB");
    }
    return {};
}

}  // namespace quorvel
