/*
 * Turns a push body into RemoteItems while the JSON parser runs, holding one unfinished record at
 * a time. The parser calls Reader for keys, values and brackets; the depth and the last key decide
 * whether a value is an error, a record field or something to skip. A record is checked against
 * the limits as it closes, then appended to the result. readPush starts the parse and drops the
 * collected items if it fails.
 */
#include "hub/push_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "format/json_fields.h"
#include "format/outside_json.h"
#include "hub/body_rules.h"

namespace hub {
namespace {

using nlohmann::json;

using wire::PushedRecord;
using wire::RecordField;

// The SAX handler: any callback that returns false ends the parse at once.
class Reader {
  public:
    explicit Reader(const PushLimits& limits) : limits_(limits) {}

    PushBody result;
    // Tells a body without the items key, which is malformed, from one whose list is empty.
    bool sawItems = false;

    bool null() {
        return scalar([&](RecordField field) { record_.other(field); });
    }
    bool boolean(bool value) {
        return scalar([&](RecordField field) { record_.boolean(field, value); });
    }
    bool number_integer(json::number_integer_t value) {
        return scalar([&](RecordField field) { record_.integer(field, value); });
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return scalar(
            [&](RecordField field) { record_.integer(field, format::integerValue(value)); });
    }
    bool number_float(json::number_float_t value, const json::string_t&) {
        return scalar(
            [&](RecordField field) { record_.integer(field, format::integerValue(value)); });
    }
    // The parser passes its own buffer by reference, so a long text can be moved out instead of
    // copied.
    bool string(json::string_t& value) {
        return scalar([&](RecordField field) { record_.text(field, std::move(value)); });
    }
    bool binary(json::binary_t&) { return fail(PushBody::Fault::malformed); }

    bool start_object(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        // Names inside a skipped value are ignored; otherwise they could overwrite the state kept
        // for the enclosing level.
        if (skipping_ == 0) {
            if (depth_ == 1) {
                atItemsKey_ = name == wire::pushItemsKey;
            } else {
                field_ = PushedRecord::fieldNamed(name);
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return fail(PushBody::Fault::malformed);
    }

  private:
    // Where the value now arriving goes, by the containers open around it.
    bool atTop() const { return depth_ == 0; }
    // In {"items":[{"id":"a"}]} the list arrives at depth 1, the record at depth 2 and "a" at
    // depth 3.
    bool atItemsKey() const { return depth_ == 1 && atItemsKey_; }
    bool inItems() const { return depth_ == 2 && inItems_; }
    bool inRecord() const { return depth_ == 3 && inItems_; }

    bool fail(PushBody::Fault fault) {
        // The first fault is the one reported; later ones do not replace it.
        if (result.fault == PushBody::Fault::none) {
            result.fault = fault;
        }
        return false;
    }

    template <typename Set>
    bool scalar(Set&& set) {
        // Counted before the skip test, so ignored values count too. Containers are counted in
        // open: {"items":[{"id":"a"}]} makes four.
        ++result.valuesRead;
        if (skipping_ > 0) {
            return true;
        }
        // A bare value cannot stand for the body, the list or a record: 5, {"items":5} and
        // {"items":[5]} all fail.
        if (atTop() || atItemsKey() || inItems()) {
            return fail(PushBody::Fault::malformed);
        }
        if (inRecord() && field_) {
            set(*field_);
        }
        return true;  // any other field of the body is left alone
    }

    bool open(bool object) {
        ++result.valuesRead;
        // Skipped containers raise the depth as well, so nesting inside an ignored value is
        // bounded too.
        if (++depth_ > format::maximumJsonDepth) {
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
        if (at == 1 && atItemsKey_) {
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
            // Tested as a record opens: with a limit of 500, the 501st fails before its fields are
            // read.
            if (result.items.size() >= limits_.maxRecords) {
                return fail(PushBody::Fault::tooManyRecords);
            }
            // Starts from a blank record, so a field missing here cannot keep the value of the
            // previous one.
            record_ = PushedRecord{};
            return true;
        }
        // A list or object given for a known field is recorded as a value of another kind, then
        // its contents are skipped.
        if (at == 3 && inItems_ && field_) {
            record_.other(*field_);
        }
        // Counts this container itself; its matching close brings the count back to 0 and normal
        // reading resumes.
        skipping_ = 1;
        return true;
    }

    bool close() {
        // Lowered first, so the tests below see the depth outside the closed container: 1 after
        // the list, 2 after a record.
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
        std::optional<RemoteItem> item = record_.take();
        // Sizes are in bytes and a size equal to the limit passes. The header's id is refused
        // unless the limits allow it.
        if (!item || item->id.empty() || item->id.size() > limits_.maxIdBytes ||
            hasControl(item->id) || (item->id == headerRecordId && !limits_.headerAllowed)) {
            return fail(PushBody::Fault::malformed);
        }
        if (item->blob.size() > limits_.maxBlobBytes) {
            return fail(PushBody::Fault::recordTooLarge);
        }
        result.items.push_back(std::move(*item));
        return true;
    }

    const PushLimits& limits_;
    int depth_ = 0;
    int skipping_ = 0;  // containers open inside a value left alone
    bool inItems_ = false;
    bool atItemsKey_ = false;           // the last key of the body was "items"
    std::optional<RecordField> field_;  // the field of the record the last key named
    PushedRecord record_;
};

}  // namespace

PushBody readPush(const std::string& body, const PushLimits& limits) {
    Reader reader(limits);
    // The parse is strict by default, so text after the closing brace also makes it fail.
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
