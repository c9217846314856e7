#include "hub/push_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "hub/body_rules.h"

namespace hub {
namespace {

using nlohmann::json;

// A field as last given (a repeated key replaces the earlier value, as in a
// parsed tree): missing, of the wrong type, or its value.
template <typename T>
struct Field {
    bool given = false;
    std::optional<T> value;
    void set(std::optional<T> v) {
        given = true;
        value = std::move(v);
    }
};

struct Record {
    Field<std::string> id;
    Field<std::string> blob;
    Field<int64_t> updated;
    Field<bool> deleted;
};

// The SAX handler: any callback that returns false ends the parse at once.
class Reader {
  public:
    explicit Reader(const PushLimits& limits) : limits_(limits) {}

    PushBody result;
    bool sawItems = false;

    bool null() {
        return scalar([&](Record& r, const std::string& key) { wrongType(r, key); });
    }
    bool boolean(bool value) {
        return scalar([&](Record& r, const std::string& key) {
            if (key == "deleted") {
                r.deleted.set(value);
            } else {
                wrongType(r, key);
            }
        });
    }
    bool number_integer(json::number_integer_t value) {
        return scalar([&](Record& r, const std::string& key) {
            if (key == "updated") {
                r.updated.set(value);
            } else {
                wrongType(r, key);
            }
        });
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return scalar([&](Record& r, const std::string& key) {
            if (key == "updated" && value <= uint64_t(std::numeric_limits<int64_t>::max())) {
                r.updated.set(static_cast<int64_t>(value));
            } else {
                wrongType(r, key);
            }
        });
    }
    bool number_float(json::number_float_t, const json::string_t&) {
        return scalar([&](Record& r, const std::string& key) { wrongType(r, key); });
    }
    bool string(json::string_t& value) {
        return scalar([&](Record& r, const std::string& key) {
            if (key == "id") {
                r.id.set(std::move(value));
            } else if (key == "blob") {
                r.blob.set(std::move(value));
            } else {
                wrongType(r, key);
            }
        });
    }
    bool binary(json::binary_t&) { return fail(PushBody::Fault::malformed); }

    bool start_object(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        if (skipping_ == 0) {
            (depth_ == 1 ? topKey_ : field_) = std::move(name);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return fail(PushBody::Fault::malformed);
    }

  private:
    // Where the value now arriving goes, by the containers open around it.
    bool atTop() const { return depth_ == 0; }
    bool atItemsKey() const { return depth_ == 1 && topKey_ == "items"; }
    bool inItems() const { return depth_ == 2 && inItems_; }
    bool inRecord() const { return depth_ == 3 && inItems_; }

    bool fail(PushBody::Fault fault) {
        if (result.fault == PushBody::Fault::none) {
            result.fault = fault;
        }
        return false;
    }

    template <typename Set>
    bool scalar(Set&& set) {
        ++result.valuesRead;
        if (skipping_ > 0) {
            return true;
        }
        if (atTop() || atItemsKey() || inItems()) {
            return fail(PushBody::Fault::malformed);
        }
        if (inRecord()) {
            set(record_, field_);
        }
        return true;  // any other field of the body is left alone
    }

    // A known field given a value of another type; unknown fields are left alone.
    static void wrongType(Record& r, const std::string& key) {
        if (key == "id") {
            r.id.set(std::nullopt);
        } else if (key == "blob") {
            r.blob.set(std::nullopt);
        } else if (key == "updated") {
            r.updated.set(std::nullopt);
        } else if (key == "deleted") {
            r.deleted.set(std::nullopt);
        }
    }

    bool open(bool object) {
        ++result.valuesRead;
        if (++depth_ > maxNesting) {
            return fail(PushBody::Fault::malformed);
        }
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        const int at = depth_ - 1;  // where this container sits
        if (at == 0) {
            return object || fail(PushBody::Fault::malformed);
        }
        if (at == 1 && topKey_ == "items") {
            if (object) {
                return fail(PushBody::Fault::malformed);
            }
            sawItems = true;
            inItems_ = true;
            result.items.clear();  // a repeated "items" replaces the earlier one
            return true;
        }
        if (at == 2 && inItems_) {
            if (!object) {
                return fail(PushBody::Fault::malformed);
            }
            if (result.items.size() >= limits_.maxRecords) {
                return fail(PushBody::Fault::tooManyRecords);
            }
            record_ = Record{};
            return true;
        }
        if (at == 3 && inItems_) {
            wrongType(record_, field_);
        }
        skipping_ = 1;
        return true;
    }

    bool close() {
        --depth_;
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        if (depth_ == 1 && inItems_) {
            inItems_ = false;
            return true;
        }
        if (depth_ == 2 && inItems_) {
            return finishRecord();
        }
        return true;
    }

    bool finishRecord() {
        Record& r = record_;
        const auto& id = r.id.value;
        if (!id || id->empty() || id->size() > limits_.maxIdBytes || hasControl(*id) ||
            !r.blob.value || !r.updated.value || (r.deleted.given && !r.deleted.value) ||
            (*id == wire::headerId && !limits_.headerAllowed)) {
            return fail(PushBody::Fault::malformed);
        }
        if (r.blob.value->size() > limits_.maxBlobBytes) {
            return fail(PushBody::Fault::recordTooLarge);
        }
        result.items.push_back({std::move(*r.id.value), 0, *r.updated.value,
                                r.deleted.value.value_or(false), std::move(*r.blob.value)});
        return true;
    }

    const PushLimits& limits_;
    int depth_ = 0;
    int skipping_ = 0;  // containers open inside a value left alone
    bool inItems_ = false;
    std::string topKey_;
    std::string field_;
    Record record_;
};

}  // namespace

PushBody readPush(const std::string& body, const PushLimits& limits) {
    Reader reader(limits);
    const bool read = json::sax_parse(body, &reader);
    PushBody result = std::move(reader.result);
    if (!read || !reader.sawItems) {
        if (result.fault == PushBody::Fault::none) {
            result.fault = PushBody::Fault::malformed;
        }
        result.items.clear();
    }
    return result;
}

}  // namespace hub
