#pragma once
// How a failed command reaches the page: one text, the JSON object
// {"code": the catalogue code's name, "text": the words people read}. The
// page decides by the code and shows the words as they are.

#include <string>

#include "bridge/answer.h"

std::string pageFailure(const Answer& failure);
