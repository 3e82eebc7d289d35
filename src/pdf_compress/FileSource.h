#pragma once
// The object model reads a held file through this source: objects and stream
// data come from the disk as they are needed, never the whole file at once.
#include <qpdf/InputSource.hh>

#include <atomic>
#include <memory>
#include <string>

#include "HeldFile.h"
#include "Result.h"

namespace quorvel {

// What the sources over one file share. The object model turns a failed read
// into a warning and goes on with what it has (an empty stream, a null
// object), so a file cut short under it would yield a broken document: the
// sources remember it here and the work asks before it trusts what it read.
struct SourceFile {
    std::shared_ptr<HeldFile> file;
    std::string description;  // the name the object model uses in its messages
    std::atomic<bool> incomplete{false};
};

// A source of its own (position and read-ahead) over the shared file.
std::shared_ptr<InputSource> file_source(std::shared_ptr<SourceFile> file);

// Fails when a read found the file shorter than when it was opened, or could
// not read it, or when it is shorter now.
Result<void> whole_file_read(SourceFile& file);

}  // namespace quorvel
