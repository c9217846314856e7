#pragma once
// The body of a push (wire::encodePushBody of wire::encodePushedRecord's)
// read as it is parsed: the records go straight into RemoteItems and no tree
// of the whole body is ever built. Reading stops at the first record past
// the limit, at nesting deeper than a push has, or at the first fault, so
// a body of many tiny values costs no more memory than a valid push.

#include <cstddef>
#include <string>
#include <vector>

#include "format/hub_wire.h"

namespace hub {

struct PushLimits {
    std::size_t maxRecords = 500;
    std::size_t maxIdBytes = 128;
    std::size_t maxBlobBytes = 4 << 20;
    bool headerAllowed = true;  // the header "_meta" belongs to one collection
};

struct PushBody {
    enum class Fault { none, malformed, tooManyRecords, recordTooLarge };
    Fault fault = Fault::none;
    std::vector<RemoteItem> items;
    // How many JSON values were read before it stopped.
    std::size_t valuesRead = 0;
};

PushBody readPush(const std::string& body, const PushLimits& limits);

}  // namespace hub
