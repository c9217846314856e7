/*
 * Builds a login, note or one-time code as a new JSON object; values go in unchecked, and empty
 * ones keep their member.
 */
#include "format/vault_item.h"

#include <nlohmann/json.hpp>

namespace format::item {

nlohmann::json login(const Login& login) {
    // Each inner pair starts with a string, so the library makes an object, not an array of
    // arrays.
    return {{typeKey, loginType},          {titleKey, login.title}, {userKey, login.user},
            {passwordKey, login.password}, {urlKey, login.url},     {notesKey, login.notes}};
}

nlohmann::json note(std::string_view title, std::string_view notes) {
    return {{typeKey, noteType}, {titleKey, title}, {notesKey, notes}};
}

nlohmann::json code(const Code& code) {
    // Digits and period become JSON numbers, 6 and 30 unless the caller set them.
    return {{typeKey, codeType},      {issuerKey, code.issuer},  {accountKey, code.account},
            {secretKey, code.secret}, {algorithmKey, code.algo}, {digitsKey, code.digits},
            {periodKey, code.period}};
}

}  // namespace format::item
