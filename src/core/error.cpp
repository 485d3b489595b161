/*
 * Keeps an error as a flat list of texts, message first and causes after, so wrapping an error
 * copies its chain behind a new context, and report walks that list.
 */
#include "core/error.hpp"

#include <fmt/format.h>

namespace vantrel {

Error::Error(std::string message) { chain_.push_back(std::move(message)); }

Error Error::with_context(std::string context, const Error& cause) {
    Error e;
    e.chain_.reserve(cause.chain_.size() + 1);
    e.chain_.push_back(std::move(context));
    e.chain_.insert(e.chain_.end(), cause.chain_.begin(), cause.chain_.end());
    return e;
}

Error Error::with_context(std::string context, std::string cause_message) {
    return with_context(std::move(context), Error(std::move(cause_message)));
}

std::vector<std::string> Error::causes() const { return {chain_.begin() + 1, chain_.end()}; }

std::string Error::report() const {
    std::string out = chain_.front();
    if (chain_.size() == 1) return out;
    out += "\n\nCaused by:";
    if (chain_.size() == 2) {
        out += "\n    " + chain_[1];
    } else {
        // Example: the chain [ctx, a, b] gives "    0: a" and "    1: b", each index right-aligned
        // in five columns.
        for (std::size_t i = 1; i < chain_.size(); ++i) out += fmt::format("\n{:>5}: {}", i - 1, chain_[i]);
    }
    return out;
}

}  // namespace vantrel
