// The real KeloPublish.dll, loaded, called and freed over and over as the
// component does around every post: nothing of it may stay in the host's
// process. The calls here fail at once (a service the library does not
// serve), so no network is needed; what they exercise is the library's
// start and end, its worker thread and the two optional exports, which run
// on the caller's thread.

#include "tests/windows/gui_counters.h"
#include "tests/windows/sim_harness.h"

#include <gtest/gtest.h>

namespace {

using GetBlogIDsFunction = int(__stdcall*)(int, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, wchar_t*, int);
using LastTextFunction = int(__stdcall*)(wchar_t*, int);

simtest::fs::path RealLibrary() { return simtest::ProgramFolder().parent_path() / "accessory" / "KeloPublish.dll"; }

// One load, the calls a failed post makes, and the free.
void LoadCallFree() {
    HMODULE library = ::LoadLibraryW(RealLibrary().c_str());
    ASSERT_NE(library, nullptr);
    auto getBlogIDs = reinterpret_cast<GetBlogIDsFunction>(reinterpret_cast<void*>(::GetProcAddress(library, "GetBlogIDs")));
    auto lastError = reinterpret_cast<LastTextFunction>(reinterpret_cast<void*>(::GetProcAddress(library, "GetLastPublishError")));
    auto lastLink = reinterpret_cast<LastTextFunction>(reinterpret_cast<void*>(::GetProcAddress(library, "GetLastPostLink")));
    ASSERT_TRUE(getBlogIDs && lastError && lastLink);
    wchar_t buffer[512] = {};
    EXPECT_NE(getBlogIDs(99, L"blog.example", L"/xmlrpc.php", L"ann", L"secret", buffer, 512), 0);
    EXPECT_GT(lastError(buffer, 512), 0);
    EXPECT_EQ(lastLink(buffer, 512), 0);
    ::FreeLibrary(library);
    ASSERT_EQ(::GetModuleHandleW(RealLibrary().c_str()), nullptr) << "something else holds the library";
}

// The heap grows in steps of 64 KB, so the bound is two of them over 300
// cycles: a leak of half a kilobyte a load (the size of the runtime's
// bookkeeping for one thread, or of the system's security providers set
// up again) comes to 150 KB and more.
TEST(KeloPublishUnload, ThreeHundredLoadsLeaveNoMemoryBehind) {
    for (int i = 0; i < 50; ++i) ASSERT_NO_FATAL_FAILURE(LoadCallFree());
    const SIZE_T before = guicount::PrivateBytes();
    for (int i = 0; i < 300; ++i) ASSERT_NO_FATAL_FAILURE(LoadCallFree());
    const long long grownKb = (static_cast<long long>(guicount::PrivateBytes()) - static_cast<long long>(before)) / 1024;
    EXPECT_LT(grownKb, 128) << "private memory grew by " << grownKb << " KB over 300 loads";
}

} // namespace
