#pragma once
// The document tools' save: through an exclusively created "pdf.part" file
// next to the output, checked by loading it again, then renamed into place.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Document.h"
#include "FileSystem.h"
#include "Result.h"

namespace quorvel {

enum class ExistingOutput {
    Replace,  // a file at the output path is replaced by the rename
    Keep,     // the save fails instead of replacing a file that exists
};

// "report.pdf" -> "report.pdf.part", "report" -> "report.pdf.part",
// "A.PDF" -> "A.pdf.part": the last extension becomes "pdf.part".
std::filesystem::path temporary_part_path(const std::filesystem::path& output);

// Consumes the document; writes it unencrypted, pruned, renumbered and with
// unfiltered streams compressed. The temporary file is created with
// `permissions` (reduced by the umask), which the output keeps, and is written
// and checked through its own descriptor. `written`, when given, receives the
// file put in place, for a caller that may have to take it away again.
Result<void> save_document_atomically(Document document, const std::filesystem::path& output,
                                      ExistingOutput existing = ExistingOutput::Replace,
                                      std::filesystem::perms permissions = std::filesystem::perms(0666),
                                      WrittenFile* written = nullptr);
// The same for a caller that has compressed the unfiltered streams the file
// will hold itself. With `keep_document` the document stays the caller's to
// go on using (a split writes every part from one document) and is not let go
// before the check.
Result<void> save_prepared_document(Document& document, bool keep_document, const std::filesystem::path& output,
                                    ExistingOutput existing, std::filesystem::perms permissions,
                                    WrittenFile* written);

Result<std::uint64_t> page_count(const std::filesystem::path& path, const std::optional<std::string>& password);

}  // namespace quorvel
