#pragma once
// Small files that make the object model build far more than they hold, each
// by a path the loader takes before anything else can look at the file. Every
// one of them is a page or so of PDF around one large decoded body, deflated
// as it is made, so that gigabytes take kilobytes and never sit in memory.
#include <cstdint>
#include <string>

namespace quorvel::test {

// One page; its cross-reference stream decodes to `decoded` bytes (its
// entries, then zeros), deflated twice.
std::string xref_stream_bomb(std::uint64_t decoded);

// One page; the trailer's /Encrypt is a dictionary kept in an object stream
// that decodes to `decoded` bytes, deflated twice.
std::string encrypt_in_object_stream(std::uint64_t decoded);

// One page and two cross-reference sections: the earlier section's /Length is
// kept in an object stream that decodes to `decoded` bytes.
std::string xref_length_in_object_stream(std::uint64_t decoded);

// One page whose catalog refers to `streams` arrays, each of `count` copies of
// `unit` ("0 ", "[]"), each in an object stream of its own. With
// `pages_inside`, the catalog and page tree share the first stream.
std::string many_values_in_object_streams(std::uint64_t count, const std::string& unit, int streams = 1,
                                          bool pages_inside = false);

}  // namespace quorvel::test
