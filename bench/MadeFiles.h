#pragma once
// Files a bench generates, kept in its folder and used again by later runs.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ProgramRun.h"

namespace quorvel::bench {

// Makes `file` where it is missing: `write` writes it under another name and
// answers whether it did; that name takes the file's place once it is whole,
// so that a make cut short is made again next time. It runs in a process of
// its own: what making the file held would otherwise stay in this one and
// count toward the peak of every process forked after it.
inline void make_once(const std::filesystem::path& file,
                      const std::function<bool(const std::filesystem::path& partial)>& write) {
    if (std::filesystem::exists(file)) return;
    std::fprintf(stderr, "making %s\n", file.c_str());
    const std::filesystem::path partial = file.string() + ".part";
    const ProgramRun made = in_child([&] { return write(partial) ? 0 : 1; });
    if (made.status == 0) std::filesystem::rename(partial, file);
    else std::fprintf(stderr, "could not make %s\n", file.c_str());
}

// The same with the file's bytes.
inline void make_once(const std::filesystem::path& file, const std::function<std::string()>& bytes) {
    make_once(file, [&](const std::filesystem::path& partial) {
        return static_cast<bool>(std::ofstream(partial, std::ios::binary) << bytes());
    });
}

// A document's bytes with its streams written as they were made: the writer
// would otherwise inflate content built deflated and deflate it again.
inline std::string bytes_as_made(QPDF& pdf) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace quorvel::bench
