#include "Writer.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include "Encryption.h"

namespace quorvel {

Result<std::string> write_document(QPDF& pdf, const WriteOptions& options) {
    try {
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // The writer would otherwise keep the input's encryption.
        writer.setPreserveEncryption(false);
        // Streams are compressed by our own pass; the writer must not decode
        // LZW or ASCII85 streams and write them raw.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.setObjectStreamMode(qpdf_o_preserve);
        if (options.encrypt_password) configure_aes128_encryption(writer, *options.encrypt_password);
        // The same input gives the same bytes (the object model cannot do this
        // together with encryption).
        else writer.setDeterministicID(true);
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace quorvel
