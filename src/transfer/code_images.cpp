/*
 * Turns the code items of a list into named QR pictures. codeImages first picks out the codes,
 * because the width of the leading number depends on how many there are, then builds each picture
 * from the link codeLink writes. The label and the file name come from the same labelOf text,
 * which fileNamePart adapts for the file system.
 */
#include "transfer/code_images.h"

#include <nlohmann/json.hpp>

#include "format/json_fields.h"
#include "format/vault_item.h"
#include "platform/qr_image.h"
#include "transfer/code_links.h"
#include "vault/plain_item.h"

namespace transfer {

namespace {

using format::textField;

// Names stay well under the 255 bytes a Linux file name may take.
constexpr size_t longestName = 120;

// The issuer stands in for an empty title. With neither, the account stands alone without
// brackets; with nothing at all the label is empty.
std::string labelOf(const nlohmann::json& item) {
    std::string name = textField(item, format::item::titleKey);
    if (name.empty()) {
        name = textField(item, format::item::issuerKey);
    }
    const std::string account = textField(item, format::item::accountKey);
    if (name.empty()) {
        return account;
    }
    return account.empty() ? name : name + " (" + account + ")";
}

// The label with slashes and control characters as "_", cut at a whole
// UTF-8 character.
std::string fileNamePart(const std::string& label) {
    std::string part;
    for (char c : label) {
        auto byte = static_cast<unsigned char>(c);
        part += c == '/' || byte < 0x20 || byte == 0x7F ? '_' : c;
    }
    if (part.size() > longestName) {
        size_t end = longestName;
        // Bytes of the form 10xxxxxx continue a character. If a two-byte letter fills bytes 119
        // and 120, part[120] is such a byte, so end drops to 119 and the whole letter goes.
        while (end > 0 && (static_cast<unsigned char>(part[end]) & 0xC0) == 0x80) {
            --end;
        }
        part.resize(end);
    }
    return part;
}

}  // namespace

std::vector<CodeImage> codeImages(const std::vector<ListedItem>& items) {
    // Pointers into `items`, which stays unchanged throughout the call.
    std::vector<const ListedItem*> codes;
    for (const ListedItem& item : items) {
        if (item.field(format::item::typeKey) == format::item::codeType) {
            codes.push_back(&item);
        }
    }
    // With 12 codes the numbers run "01" to "12", so sorting by name keeps the list's order. No
    // number is wider than the count, so the padding below cannot go negative.
    const size_t width = std::to_string(codes.size()).size();
    std::vector<CodeImage> images;
    images.reserve(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        const nlohmann::json& item = codes[i]->value();
        std::string number = std::to_string(i + 1);
        number.insert(0, width - number.size(), '0');
        CodeImage image;
        image.label = labelOf(item);
        image.fileName =
            number + (image.label.empty() ? "" : " " + fileNamePart(image.label)) + ".png";
        image.png = platform::qrPng(codeLink(item));
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace transfer
