#include "StateBalance.h"

#include <algorithm>
#include <exception>

#include "Object.h"

namespace quorvel {

StateBalance followed_by(const StateBalance& first, const StateBalance& then) {
    const std::size_t closed = std::min(first.unclosed_saves, then.unmatched_restores);
    return {first.unmatched_restores + then.unmatched_restores - closed,
            first.unclosed_saves - closed + then.unclosed_saves};
}

namespace {

// Hands a stream to the reader: its decoded content, or its bytes as stored
// when it has no filter. False when it cannot be read.
bool feed_stream(QPDFObjectHandle stream, ContentReader& reader) {
    try {
        if (stream.getDict().hasKey("/Filter")) return static_cast<bool>(pipe_decoded_stream(stream, reader));
    } catch (const std::exception&) {
        return false;
    }
    return pipe_stored_stream(stream, reader);
}

// Counts `streams`, each followed by a line feed, from `from`, within the
// budget. A stream that does not decode counts for nothing and ends the read.
StreamBalance count_streams(const std::vector<QPDFObjectHandle>& streams, const StateBalance& from,
                            ContentBudget& budget) {
    StreamBalance counted{true, ContentReadEnd::Complete, from};
    StateBalance& balance = counted.balance;
    ContentReader reader(
        [&](const ContentOperator& op) {
            if (budget.operators == 0) return false;
            --budget.operators;
            if (op.op == "q") {
                ++balance.unclosed_saves;
            } else if (op.op == "Q") {
                if (balance.unclosed_saves > 0) --balance.unclosed_saves;
                else ++balance.unmatched_restores;
            }
            return true;
        },
        budget.content_bytes);
    static const unsigned char line_feed = '\n';
    for (const QPDFObjectHandle& stream : streams) {
        const StateBalance before = balance;
        if (!feed_stream(stream, reader) && !reader.ended()) {
            counted.decodes = false;
            balance = before;
            break;
        }
        if (reader.ended()) break;
        try {
            reader.write(&line_feed, 1);
        } catch (const std::exception&) {
            break;  // the reader ended; it tells how
        }
    }
    counted.end = reader.ended() ? *reader.ended() : reader.close();
    budget.content_bytes -= std::min(budget.content_bytes, reader.bytes_read());
    return counted;
}

// A stream's own count, kept once it is known.
StreamBalance stream_balance(QPDFObjectHandle stream, ContentBalances& balances) {
    const bool shared = stream.isIndirect();
    if (shared)
        if (auto known = balances.streams.find(stream.getObjGen()); known != balances.streams.end())
            return known->second;
    StreamBalance counted = count_streams({stream}, {}, balances.budget);
    // A count the budget cut short is no stream's own.
    if (shared && !(counted.end == ContentReadEnd::Stopped && balances.budget.ran_out()))
        balances.streams.emplace(stream.getObjGen(), counted);
    return counted;
}

}  // namespace

StateBalance content_state_balance(const std::vector<QPDFObjectHandle>& contents, ContentBalances& balances) {
    StateBalance balance;
    if (balances.budget.ran_out()) return balance;
    std::vector<QPDFObjectHandle> streams;
    for (QPDFObjectHandle item : contents)
        if (item.isStream()) streams.push_back(item);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const StreamBalance own = stream_balance(streams[i], balances);
        if (!own.decodes) break;
        if (own.end == ContentReadEnd::Complete) {
            balance = followed_by(balance, own.balance);
            continue;
        }
        if (balances.budget.ran_out() || i + 1 == streams.size()) return followed_by(balance, own.balance);
        // Content that does not read on its own may go on in the next stream
        // (an array or a string split between them): the rest is read joined.
        std::vector<QPDFObjectHandle> rest(streams.begin() + static_cast<std::ptrdiff_t>(i), streams.end());
        return count_streams(rest, balance, balances.budget).balance;
    }
    return balance;
}

}  // namespace quorvel
