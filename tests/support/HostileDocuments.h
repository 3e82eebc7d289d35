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

// A progressive JPEG of `components` (1 or 3) whose first scan gives every
// block its DC value and whose `scans` - 1 others each pass over every block
// of one component and add nothing: a decoder walks the whole image once a
// scan, while each scan takes a few hundred bytes. Written byte by byte, as
// no encoder makes such a file.
std::string empty_scans_jpeg(std::uint32_t width, std::uint32_t height, int components, int scans);

// A baseline colour JPEG of 64 x 64 pixels of noise whose header claims
// `width` x `height`, cut after `kept` bytes (its whole when 0): its data ends
// long before the image it claims does.
std::string jpeg_claiming(std::uint32_t width, std::uint32_t height, std::size_t kept);

// One page whose content inflates to some `content` bytes of arrays nested 400
// deep, around the one image it draws, with `junk` bytes of comments in the
// file before the page's objects.
std::string nested_arrays_page(std::uint64_t content, std::uint64_t junk);

}  // namespace quorvel::test
