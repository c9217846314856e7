#pragma once
// JsonText: text already written as JSON, held as a sequence of pieces that
// are written out one after another. A large piece (the vault's item list) is
// shared, not copied, by every answer and push that carries it.
//
// Thread rules: a value type; the shared pieces are immutable, so copies may
// travel to other threads.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace format {

class JsonText {
  public:
    using Piece = std::shared_ptr<const std::string>;

    JsonText() = default;
    // A factory, not a constructor, so that a braced JSON value written in a
    // call is never taken for text.
    static JsonText of(std::string text) {
        JsonText out;
        out.append(std::move(text));
        return out;
    }

    JsonText& append(std::string text) {
        if (!text.empty()) {
            pieces_.push_back(std::make_shared<const std::string>(std::move(text)));
        }
        return *this;
    }
    JsonText& append(Piece shared) {
        if (shared && !shared->empty()) {
            pieces_.push_back(std::move(shared));
        }
        return *this;
    }
    JsonText& append(const JsonText& other) {
        pieces_.insert(pieces_.end(), other.pieces_.begin(), other.pieces_.end());
        return *this;
    }

    size_t size() const {
        size_t total = 0;
        for (const Piece& piece : pieces_) {
            total += piece->size();
        }
        return total;
    }

    // Calls write(std::string_view) for each piece in order; stops at the
    // first call that returns false and returns false then.
    template <typename Write>
    bool forEachPiece(Write&& write) const {
        for (const Piece& piece : pieces_) {
            if (!write(std::string_view(*piece))) {
                return false;
            }
        }
        return true;
    }

    // The whole text in one string, for the callers that need one buffer.
    std::string joined() const {
        std::string out;
        out.reserve(size());
        forEachPiece([&](std::string_view piece) {
            out.append(piece);
            return true;
        });
        return out;
    }

  private:
    std::vector<Piece> pieces_;
};

}  // namespace format
