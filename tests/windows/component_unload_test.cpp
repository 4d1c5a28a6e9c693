// Velluma.dll loaded, used and unloaded in this process the way a host does
// it: a send whose completion notice is still on screen when the host lets
// go of the output object. The notice's window procedure and timers are the
// DLL's code, so DllCanUnloadNow must say no until the notice is gone; and
// once the DLL is unloaded, no window class of it may remain registered.
//
// The host objects are the simulator's; a UI script logs in and posts, the
// publishing double answers from the accessory folder.

#include "tests/windows/dialog_driver.h"
#include "tests/windows/gui_counters.h"
#include "tests/windows/host_process.h"
#include "tests/windows/sim_harness.h"
#include "tools/tarvex-sim/host_objects.h"
#include "tools/uiscript/runner.h"

#include <gtest/gtest.h>

#include <velluma.h>


namespace {

using namespace simtest;

using GetClassObjectFn = HRESULT(__stdcall*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(__stdcall*)();

constexpr wchar_t kNoticeClass[] = L"keloAccAlert";

template <class Function>
Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// A visible notice window of this thread, or null.
HWND FindNotice() {
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            wchar_t name[64] = {};
            ::GetClassNameW(window, name, 64);
            if (::IsWindowVisible(window) && std::wstring(name) == kNoticeClass) {
                *reinterpret_cast<HWND*>(param) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

using testui::PumpUntil;

const char kOneBlog[] =
    "<Blogs><Blog_Object><BlogId>7</BlogId><BlogName>Only</BlogName>"
    "<BlogAddress>http://only.example/</BlogAddress></Blog_Object></Blogs>";

const char kLogInAndPost[] = R"(wait "Velluma Login"
set 219 "blog.example"
set 218 "/xmlrpc.php"
set 216 "ann"
set 217 "secret"
click 1
wait "Blog Editor"
set 1028 "Still showing"
click 3017
)";

} // namespace

TEST(ComponentUnload, NoticeOnScreenKeepsTheModuleLoadedAndItsClassGoesWithTheModule) {
    TempFolder folder;
    const fs::path accessory = folder / "accessory";
    const fs::path data = folder / "data";
    fs::create_directories(accessory);
    fs::create_directories(data);
    const fs::path built = ProgramFolder().parent_path() / "accessory";
    for (const char* name : {"Velluma.dll", "Velluma.ico"}) fs::copy_file(built / name, accessory / name);
    fs::copy_file(PublishingDouble(), accessory / "KeloPublish.dll");
    WriteFile(accessory / "KeloPublish.reply.xml", kOneBlog);

    simtest::HostProcess process(folder.path().wstring());
    ::SetCursorPos(5, 5);  // a pointer resting on the notice would hold it

    const std::wstring dllPath = (accessory / "Velluma.dll").wstring();
    HMODULE module = ::LoadLibraryW(dllPath.c_str());
    ASSERT_NE(module, nullptr);
    auto getClassObject = Export<GetClassObjectFn>(module, "DllGetClassObject");
    auto canUnloadNow = Export<CanUnloadNowFn>(module, "DllCanUnloadNow");
    ASSERT_TRUE(getClassObject && canUnloadNow);

    sim::HostConfig config;
    config.accessoryFolder = accessory.wstring() + L"\\";
    config.dataFolder = data.wstring();
    IAccessoryHost* host = sim::CreateHost(config);
    ICategoryPreferences* preferences = sim::CreatePreferences(config);

    HWND notice = nullptr;
    {
        IClassFactory* factory = nullptr;
        ASSERT_EQ(getClassObject(CLSID_VellumaOutput, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        IOutput* output = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOutput, reinterpret_cast<void**>(&output)), S_OK);
        factory->Release();
        IComponentInitialize* init = nullptr;
        ASSERT_EQ(output->QueryInterface(IID_IComponentInitialize, reinterpret_cast<void**>(&init)), S_OK);
        init->Initialize(host, 0, 0);
        init->Release();
        IComponentWantsCategoryPreferences* wants = nullptr;
        ASSERT_EQ(output->QueryInterface(IID_IComponentWantsCategoryPreferences, reinterpret_cast<void**>(&wants)), S_OK);
        wants->SetCategoryPreferences(preferences);
        wants->Release();

        uiscript::ScriptThread script(kLogInAndPost, uiscript::Options{});
        EXPECT_EQ(output->Send(), S_OK);
        const uiscript::Result result = script.Join();
        ASSERT_TRUE(result.ok) << result.message;
        ASSERT_EQ(Lines(ReadFile(accessory / "KeloPublish.calls.jsonl")).size(), 2u) << "the blog list and the post";

        notice = FindNotice();
        ASSERT_NE(notice, nullptr) << "the completion notice is up (the host offers no alert service)";
        // The host is done with the output object while the notice shows.
        output->Release();
    }

    EXPECT_EQ(canUnloadNow(), S_FALSE) << "the notice's timers are still due";
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(notice); }, 15000)) << "the notice closes by itself";
    EXPECT_EQ(canUnloadNow(), S_OK);

    preferences->Release();
    host->Release();
    ASSERT_TRUE(::FreeLibrary(module));
    ASSERT_EQ(::GetModuleHandleW(dllPath.c_str()), nullptr) << "the DLL is unloaded";
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    EXPECT_FALSE(::GetClassInfoExW(module, kNoticeClass, &info)) << "the notice's class went with the DLL";
}

// A host frees the publishing library after every post, and may free
// Velluma.dll whenever DllCanUnloadNow allows it. Each carries its own copy
// of the C++ runtime, which sets memory aside as the module starts: what a
// load took, its unload must give back, or a long session loses it again
// at every post.
TEST(ComponentUnload, EachOfOurDllsGivesBackWhatItsLoadTook) {
    const fs::path built = ProgramFolder().parent_path() / "accessory";
    const fs::path modules[] = {built / "Velluma.dll", built / "KeloPublish.dll", PublishingDouble()};
    constexpr int kWarmUp = 5, kLoads = 40;
    constexpr SIZE_T kBoundPerLoad = 4 * 1024;  // a lost buffer of the runtime is about 70 KB
    for (const fs::path& module : modules) {
        SCOPED_TRACE(module.string());
        auto loadAndFree = [&] {
            HMODULE loaded = ::LoadLibraryW(module.wstring().c_str());
            ASSERT_NE(loaded, nullptr) << ::GetLastError();
            ::FreeLibrary(loaded);
        };
        for (int i = 0; i < kWarmUp; ++i) ASSERT_NO_FATAL_FAILURE(loadAndFree());
        const SIZE_T before = guicount::PrivateBytes();
        for (int i = 0; i < kLoads; ++i) ASSERT_NO_FATAL_FAILURE(loadAndFree());
        const SIZE_T after = guicount::PrivateBytes();
        EXPECT_LT(after > before ? after - before : 0, kLoads * kBoundPerLoad)
            << "committed private bytes " << before << " before and " << after << " after " << kLoads << " loads";
    }
}

// WinHTTP finishes a name lookup on a thread of the system's pool after the
// call that started it has returned. Were it unloaded with the publishing
// library, that thread would run into unmapped code and end the host's
// process, now and then, some posts into a session: the library keeps it
// loaded.
TEST(ComponentUnload, FreeingThePublishingLibraryLeavesWinHttpLoaded) {
    ASSERT_EQ(::GetModuleHandleW(L"winhttp.dll"), nullptr) << "this test program must not load WinHTTP itself";
    const fs::path library = ProgramFolder().parent_path() / "accessory" / "KeloPublish.dll";
    HMODULE loaded = ::LoadLibraryW(library.wstring().c_str());
    ASSERT_NE(loaded, nullptr) << ::GetLastError();
    ASSERT_NE(::GetModuleHandleW(L"winhttp.dll"), nullptr);
    ::FreeLibrary(loaded);
    EXPECT_EQ(::GetModuleHandleW(library.wstring().c_str()), nullptr);
    EXPECT_NE(::GetModuleHandleW(L"winhttp.dll"), nullptr);
}
