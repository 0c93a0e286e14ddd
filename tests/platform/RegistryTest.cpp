/*
 * Checks the registry emulation, in which keys are folders and values are files under the root
 * named by TESSIVANE_REGISTRY_ROOT. Backslash-separated key paths map onto subfolders. The fixture
 * points that root at a fresh temp folder for each test. It also unsets the computer and user
 * variables that one test sets, so nothing carries over into later tests.
 */
#include "platform/Registry.h"

#include "platform/HostFacts.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace tsv::platform {
namespace {

namespace fs = std::filesystem;

struct RegistryTest : ::testing::Test {
    test::TempFolder folder;
    // The 1 overwrites any root left in the environment, so every test writes only into its own
    // folder.
    RegistryTest() { ::setenv("TESSIVANE_REGISTRY_ROOT", folder.Path().c_str(), 1); }
    ~RegistryTest() override {
        for (const char* name : {"TESSIVANE_REGISTRY_ROOT", "COMPUTERNAME", "USERNAME"})
            ::unsetenv(name);
    }
};

TEST_F(RegistryTest, CreatesAKeyWithTheKeysAboveIt) {
    // One call creates every missing key on the way, here HKEY_LOCAL_MACHINE/SOFTWARE/Q/Tessivane.
    ASSERT_TRUE(CreateRegistryKey("HKEY_LOCAL_MACHINE", "SOFTWARE\\Q\\Tessivane"));
    EXPECT_TRUE(fs::is_directory(folder.Path() / "HKEY_LOCAL_MACHINE/SOFTWARE/Q/Tessivane"));
    // Creating a key that already exists still succeeds.
    EXPECT_TRUE(CreateRegistryKey("HKEY_LOCAL_MACHINE", "SOFTWARE\\Q\\Tessivane")); // exists
    ASSERT_TRUE(WriteRegistryValue("HKEY_LOCAL_MACHINE", "SOFTWARE\\Q\\Tessivane", "v", "1"));
    // ".." segments are refused, and the next line checks that nothing appeared outside the root.
    EXPECT_FALSE(CreateRegistryKey("HKEY_LOCAL_MACHINE", "SOFTWARE\\..\\..\\escaped-key"));
    EXPECT_FALSE(fs::exists(folder.Path().parent_path() / "escaped-key"));
    // A value where a key should be.
    EXPECT_FALSE(CreateRegistryKey("HKEY_LOCAL_MACHINE", "SOFTWARE\\Q\\Tessivane\\v\\k"));
}

TEST_F(RegistryTest, WritesOnlyIntoExistingKeysAndReadsBack) {
    // Writing into a missing key fails and creates nothing, not even the hive folder.
    EXPECT_FALSE(WriteRegistryValue("HKEY_LOCAL_MACHINE", "SOFTWARE\\A", "V", "x"));
    EXPECT_FALSE(fs::exists(folder.Path() / "HKEY_LOCAL_MACHINE"));

    fs::create_directories(folder.Path() / "HKEY_LOCAL_MACHINE/SOFTWARE/A");
    ASSERT_TRUE(
        WriteRegistryValue("HKEY_LOCAL_MACHINE", "SOFTWARE\\A", "V", std::string("\0\1", 2)));
    // The value holds a NUL byte and comes back byte for byte. A forward-slash key path is
    // accepted on reading.
    EXPECT_EQ(ReadRegistryValue("HKEY_LOCAL_MACHINE", "SOFTWARE/A", "V"), std::string("\0\1", 2));
    EXPECT_EQ(ReadRegistryValue("HKEY_LOCAL_MACHINE", "SOFTWARE\\A", "Missing"), std::nullopt);
    // ".." is refused on reading too, even though this path would lead back to an existing key.
    EXPECT_EQ(ReadRegistryValue("HKEY_LOCAL_MACHINE", "SOFTWARE\\..\\SOFTWARE\\A", "V"),
              std::nullopt);
}

TEST_F(RegistryTest, ComputerFactsPreferTheStoreAndTheEnvironment) {
    const auto key =
        folder.Path() / "HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows NT/CurrentVersion";
    fs::create_directories(key);
    // The owner value is stored with a trailing NUL and the organisation with a trailing newline.
    // Both are expected back without them.
    test::WriteFile(key / "RegisteredOwner", std::string("Jan Kowalski\0", 13));
    test::WriteFile(key / "RegisteredOrganization", "Firma\n");
    ::setenv("COMPUTERNAME", "PC-7", 1);
    ::setenv("USERNAME", "jkowalski", 1);

    const auto facts = GatherComputerFacts();
    EXPECT_EQ(facts.Owner, "Jan Kowalski");
    EXPECT_EQ(facts.Organisation, "Firma");
    EXPECT_EQ(facts.ComputerName, "PC-7");
    EXPECT_EQ(facts.UserName, "jkowalski");
}

} // namespace
} // namespace tsv::platform
