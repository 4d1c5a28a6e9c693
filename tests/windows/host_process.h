#pragma once
// The process as a host prepares it before it creates the component: OLE,
// the common controls, the rich edit library and GDI+. Optionally the
// temporary folder (TMP and TEMP) is moved into a folder of the test's own,
// where the host's capture files then go, and put back afterwards.

#include <windows.h>
#include <commctrl.h>
#include <gdiplus.h>
#include <ole2.h>

#include <string>
#include <utility>
#include <vector>

namespace simtest {

class HostProcess {
public:
    explicit HostProcess(const std::wstring& temp = {}) {
        ::OleInitialize(nullptr);
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&controls);
        richEdit_ = ::LoadLibraryW(L"riched20.dll");
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
        if (temp.empty()) return;
        for (const wchar_t* name : {L"TMP", L"TEMP"}) {
            wchar_t value[MAX_PATH] = {};
            ::GetEnvironmentVariableW(name, value, MAX_PATH);
            saved_.emplace_back(name, value);
            ::SetEnvironmentVariableW(name, temp.c_str());
        }
    }
    ~HostProcess() {
        for (const auto& [name, value] : saved_) ::SetEnvironmentVariableW(name.c_str(), value.c_str());
        Gdiplus::GdiplusShutdown(gdiplus_);
        if (richEdit_) ::FreeLibrary(richEdit_);
        ::OleUninitialize();
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

private:
    HMODULE richEdit_ = nullptr;
    ULONG_PTR gdiplus_ = 0;
    std::vector<std::pair<std::wstring, std::wstring>> saved_;
};

} // namespace simtest
