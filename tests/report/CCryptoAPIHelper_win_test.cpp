// What only CryptoAPI has: real key containers, and the system's last-error value.
#include "report/CCryptoAPIHelper.h"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "EnvelopeTestSupport.h"

using namespace envelope_test;

namespace {

// Null names the user's default container.
bool ContainerExists(const wchar_t* name) {
  // Opens without flags, so this fails when the container is missing. The handle is released at
  // once.
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, name, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, 0)) return false;
  CryptReleaseContext(provider, 0);
  return true;
}

void CreateContainer(const std::wstring& name) {
  HCRYPTPROV provider = 0;
  // CRYPT_NEWKEYSET fails if the container already exists, so callers delete it first.
  ASSERT_TRUE(CryptAcquireContextW(&provider, name.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                                   CRYPT_NEWKEYSET));
  CryptReleaseContext(provider, 0);
}

void DeleteContainer(const std::wstring& name) {
  HCRYPTPROV provider = 0;
  // The result is ignored, so deleting a missing container is harmless. With CRYPT_DELETEKEYSET no
  // usable handle comes back, so none is released.
  CryptAcquireContextW(&provider, name.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                       CRYPT_DELETEKEYSET);
}

// A name that no other test program running beside this one uses.
std::wstring FreshName(int row) {
  // The process id keeps parallel test programs apart, and row keeps the cases of one test apart.
  return L"LFTest" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(row);
}

TEST(CipherContainer, OptionsDecideWhetherTheContainerIsCreatedAndDeleted) {
  const struct {
    const char* name;
    int options;
    bool existsBefore;
    bool acquired;
    bool existsAfter;
  } cases[] = {
      {"create and delete, as the envelope asks", 0x11, false, true, false},
      {"create and keep", 0x01, false, true, true},
      {"neither: a missing container is not made", 0x00, false, false, false},
      {"delete only: a missing container is not made", 0x10, false, false, false},
      {"an existing container is opened and kept", 0x00, true, true, true},
      {"an existing container is opened and deleted", 0x10, true, true, false},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring name = FreshName(row++);
    // Leftovers from an earlier run would make existsBefore wrong.
    DeleteContainer(name);
    if (c.existsBefore) CreateContainer(name);
    std::vector<std::string> reports;
    {
      // The helper is scoped, so its destruction, and any deletion with 0x10, happens before the
      // check on existsAfter.
      CCryptoAPIHelper crypto(c.options);
      crypto.SetReportSink([&](const wxString& text) { reports.push_back(text.ToStdString()); });
      EXPECT_EQ(crypto.AcquireContext(wxString(name)), c.acquired);
      EXPECT_EQ(crypto.HasContext(), c.acquired);
      EXPECT_EQ(ContainerExists(name.c_str()), c.acquired);
      if (c.acquired) {
        EXPECT_TRUE(reports.empty());
      } else {
        // Without 0x01 a missing container fails with NTE_BAD_KEYSET, reported once.
        EXPECT_EQ(reports, std::vector<std::string>{
                               "CryptAcquireContext failed - NTE_BAD_KEYSET (0x80090016)"});
      }
    }
    EXPECT_EQ(ContainerExists(name.c_str()), c.existsAfter);
    DeleteContainer(name);
  }
}

// Without a name CryptoAPI would open the user's default container: the helper neither makes
// it nor deletes it, and still works.
TEST(CipherContainer, AnUnnamedContextLeavesTheDefaultContainerAlone) {
  const bool defaultBefore = ContainerExists(nullptr);
  {
    CCryptoAPIHelper crypto(0x11);
    // The empty name opens the default container. Even with 0x11 it is neither created nor
    // deleted.
    ASSERT_TRUE(crypto.AcquireContext(""));
    EXPECT_EQ(ContainerExists(nullptr), defaultBefore);
    const Bytes blob = PublicKeyBlob();
    EXPECT_TRUE(crypto.ImportKey(blob.data(), blob.size()));
    const Bytes key = Range(0, 32), iv = Range(0xA0, 16);
    EXPECT_TRUE(crypto.SetKeyWithIv(key.data(), key.size(), iv.data(), iv.size()));
  }
  EXPECT_EQ(ContainerExists(nullptr), defaultBefore);
}

// Copies of the program with one container name, each creating the container when it is
// missing and deleting it when done, race between one's open and another's create or delete:
// every copy still gets its context.
TEST(CipherContainer, CopiesSharingTheContainerNameAllAcquire) {
  const std::wstring name = FreshName(200);
  DeleteContainer(name);
  std::atomic<int> failures{0};
  std::vector<std::thread> copies;
  // Eight threads of 40 rounds each create and delete the same container, so opens race against
  // deletions.
  for (int copy = 0; copy < 8; ++copy) {
    copies.emplace_back([&] {
      for (int round = 0; round < 40; ++round) {
        CCryptoAPIHelper crypto(0x11);
        // The empty sink keeps failures quiet. The atomic counter alone records them.
        crypto.SetReportSink([](const wxString&) {});
        if (!crypto.AcquireContext(wxString(name))) ++failures;
      }
    });
  }
  for (std::thread& copy : copies) copy.join();
  EXPECT_EQ(failures, 0);
  DeleteContainer(name);
}

TEST(CipherLastError, EncryptHandsItsCodeToTheSystem) {
  CCryptoAPIHelper crypto(0x11);
  crypto.SetReportSink([](const wxString&) {});
  ASSERT_TRUE(crypto.AcquireContext(wxString(FreshName(100))));
  const Bytes key = Range(0, 32), iv = Range(0xA0, 16), plain(20, 'p');
  ASSERT_TRUE(crypto.SetKeyWithIv(key.data(), key.size(), iv.data(), iv.size()));

  Bytes small(10);
  size_t length = small.size();
  // Clearing the value first ensures the code read afterwards is Encrypt's.
  SetLastError(0);
  // 20 bytes of plaintext need 32 + 20 = 52 bytes, so 10 is too small.
  bool ok = crypto.Encrypt(plain.data(), plain.size(), small.data(), length);
  DWORD error = GetLastError();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, CCryptoAPIHelper::kBufferTooSmall);

  Bytes enough(52);
  length = enough.size();
  // Presetting another error shows that a successful Encrypt writes 0.
  SetLastError(ERROR_ACCESS_DENIED);
  ok = crypto.Encrypt(plain.data(), plain.size(), enough.data(), length);
  error = GetLastError();
  EXPECT_TRUE(ok);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(length, 52u);

  length = 0;
  // In-place: 10 bytes of plaintext need 36, and the buffer holds only 10.
  ok = crypto.Encrypt(small.data(), small.size(), 10, length);
  error = GetLastError();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, CCryptoAPIHelper::kBufferTooSmall);
}

}  // namespace
