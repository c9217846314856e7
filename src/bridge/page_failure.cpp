/*
 * Turns a failed Answer into compact JSON text, replacing bytes that are not UTF-8.
 */
#include "bridge/page_failure.h"

#include <nlohmann/json.hpp>

std::string pageFailure(const Answer& failure) {
    nlohmann::json told = {{"code", messageName(failure.code)}, {"text", failure.error}};
    return told.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
