#pragma once
// One-time codes as QR images for a phone's authenticator: one PNG a code
// item, holding its otpauth://totp link, with a file name that says whose
// code it is and keeps the vault's order.
//
// Thread rules: plain functions; any thread.

#include <string>
#include <vector>

class ListedItem;

namespace transfer {

struct CodeImage {
    // "03 Example (ann).png": its place among the codes, the item's title (or
    // issuer) and account, with no character a file name cannot hold.
    std::string fileName;
    // The name a person reads: "Example (ann)".
    std::string label;
    std::string png;
};

std::vector<CodeImage> codeImages(const std::vector<ListedItem>& items);

}  // namespace transfer
