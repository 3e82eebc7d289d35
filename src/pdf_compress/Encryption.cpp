/*
 * Sets the writer's encryption parameters, so it has to run before the writer's write(); the
 * password is passed as a C string and therefore ends at its first NUL byte.
 */
#include "Encryption.h"

namespace quorvel {

void configure_aes128_encryption(QPDFWriter& writer, const std::string& password) {
    writer.setR4EncryptionParametersInsecure(password.c_str(), password.c_str(),
                                             /*allow_accessibility=*/true, /*allow_extract=*/true,
                                             /*allow_assemble=*/true, /*allow_annotate_and_form=*/true,
                                             /*allow_form_filling=*/true, /*allow_modify_other=*/true,
                                             qpdf_r3p_full, /*encrypt_metadata=*/true, /*use_aes=*/true);
}

}  // namespace quorvel
