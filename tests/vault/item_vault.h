#pragma once
// An unlocked vault in a fresh folder for item and CSV tests, opened with the
// process-wide sample header so that each test pays no key derivation.

#include <gtest/gtest.h>

#include "item_values.h"
#include "sample_store.h"

class ItemVaultTest : public ::testing::Test {
  protected:
    ItemVaultTest() {
        Stored empty;
        empty.meta = sampleHeader().meta;
        writeStore(file, empty);
        vault.emplace(file);
        EXPECT_TRUE(vault->applyUnlock({sampleHeader().meta, sampleHeader().key}));
    }

    // What a fresh vault reads back from the file, unlocked.
    Vault reopened() const {
        Vault copy(file);
        EXPECT_TRUE(copy.applyUnlock({sampleHeader().meta, sampleHeader().key}));
        return copy;
    }

    TempFolder folder;
    std::filesystem::path file = folder.path() / "vault.json";
    std::optional<Vault> vault;
};
