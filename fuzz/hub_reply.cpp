// Replies of a broken or hostile hub to every route the client reads: the
// status (chosen by the first byte) and the body (the rest), through the
// same steps as a received reply.

#include <nlohmann/json.hpp>

#include "format/hub_wire.h"
#include "fuzz_input.h"
#include "sync/hub_client.h"
#include "vault/vault_error.h"

namespace {

constexpr long statuses[] = {200, 201, 204, 400, 401, 403, 409, 429, 500, 503};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const long status = statuses[data[0] % std::size(statuses)];
    const std::string body(textOf(data + 1, size - 1));
    for (const std::string path :
         {std::string(wire::loginRoute), std::string(wire::registerRoute),
          std::string(wire::redeemRoute), wire::encodePullTarget("vault", {5, 500, 0}),
          std::string(wire::syncRoute) + "items"}) {
        try {
            const nlohmann::json reply = readHubReply(path, status, body);
            wire::decodeAccountReply(reply);
            wire::decodePullPage(reply, 5);
            wire::decodePushReply(reply);
        } catch (const VaultError&) {
        }
    }
    return 0;
}
