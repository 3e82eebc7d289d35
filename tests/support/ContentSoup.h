#pragma once
// Random content made of every kind of token a content stream can hold, the
// malformed ones among them, run together or apart: to hold two readers to
// the same reading of whatever comes.
#include <cstdint>
#include <random>
#include <string>

namespace quorvel::test {

// About `size` bytes of content drawn from `random`. Malformed tokens come
// one in `bad_odds` (0: never), so that a content reads some way before one
// ends it.
std::string content_soup(std::mt19937& random, std::size_t size, unsigned bad_odds);

}  // namespace quorvel::test
