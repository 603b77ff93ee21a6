// The libftdi1 backend's handle bookkeeping, which needs no attached device.
#include <gtest/gtest.h>

#include "link/D2xx.h"

namespace velk {
namespace {

using namespace velk::d2xx;

TEST(LibFtdiBackendTest, UnknownHandlesAreRefusedWithoutTouchingUsb) {
  auto backend = MakeLibFtdiBackend();
  for (FT_HANDLE handle : {kNoHandle, FT_HANDLE{0}, FT_HANDLE{12345}}) {
    uint8_t buffer[8] = {};
    uint32_t count = 99;
    EXPECT_EQ(backend->Read(handle, buffer, 8, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_EQ(backend->Write(handle, buffer, 8, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(backend->GetDriverVersion(handle, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(backend->SetBaudRate(handle, 115200), FT_INVALID_HANDLE);
    EXPECT_EQ(backend->Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_INVALID_HANDLE);
    EXPECT_EQ(backend->Close(handle), FT_INVALID_HANDLE);
  }
}

TEST(LibFtdiBackendTest, DescriptionQueryBeyondTheAttachedDevicesFails) {
  auto backend = MakeLibFtdiBackend();
  uint32_t count = 0;
  const FT_STATUS listed = backend->ListDeviceCount(&count);
  char description[kDescriptionSize];
  // Either the bus cannot be enumerated here, or the index past the last device is not found.
  EXPECT_NE(backend->ListDeviceDescription(listed == FT_OK ? count : 0, description), FT_OK);
  FT_HANDLE handle = kNoHandle;
  EXPECT_NE(backend->Open(listed == FT_OK ? static_cast<int>(count) : 0, &handle), FT_OK);
  EXPECT_EQ(handle, kNoHandle);
}

}  // namespace
}  // namespace velk
