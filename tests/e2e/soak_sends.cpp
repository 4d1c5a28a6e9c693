// Many real sends in one host process: Velluma.dll and the publishing
// library of an accessory folder, the simulator's host objects, a blog
// reached over the network (the local blog, started by the driver). Each
// send is driven by a UI script: the first logs in with "Always use this
// log-in information", every later one finds the editor at once, writes a
// title and a line of body and posts.
//
// Every 20 sends it samples what a leak would make grow: GDI objects (by
// kind, Wine's device-context cache taken apart), USER objects, kernel
// handles, threads and private bytes. It prints a table and a verdict on
// the growth over the last stretch of sends (at most 100).
//
//   soak_sends.exe --server URL --password P [--user U (ann)] [--sends N] [--accessory DIR] [--data DIR]
//
// Exit status: 0 the verdict passes; 1 something grows; 2 a send failed or
// the arguments are wrong.

#include "tests/windows/gui_counters.h"
#include "tests/windows/host_process.h"
#include "tools/tarvex-sim/host_objects.h"
#include "tools/uiscript/runner.h"

#include <velluma.h>

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

using GetClassObjectFn = HRESULT(__stdcall*)(REFCLSID, REFIID, void**);

struct Counts {
    int sends = 0;
    DWORD gdi = 0;
    int dcs = 0;
    long long gdiBesideDcs = 0;  // growth since the first sample, DCs with their regions and surfaces set aside
    DWORD user = 0;
    DWORD handles = 0;
    DWORD threads = 0;
    SIZE_T privateBytes = 0;
    guicount::Sample gui;
    std::map<std::string, int> handlesByType;
};

DWORD ThreadCount() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    DWORD count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

// This process's kernel handles. Wine answers GetProcessHandleCount with 0;
// there every handle value (multiples of 4, given out lowest first) is asked
// whether it is open, up to well past the highest open one.
DWORD HandleCount() {
    DWORD count = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count) return count;
    count = 0;
    DWORD flags = 0;
    for (ULONG_PTR value = 4, lastOpen = 4; value < lastOpen + 4 * 4096; value += 4) {
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            lastOpen = value;
        }
    }
    return count;
}

// The open handles by kind ("Event", "File", "Key", ...), from probing
// every handle value as above: what grows when the count does.
std::map<std::string, int> HandlesByType() {
    using QueryObjectFn = LONG(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<QueryObjectFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    std::map<std::string, int> kinds;
    alignas(8) BYTE buffer[1024];
    DWORD flags = 0;
    for (ULONG_PTR value = 4, lastOpen = 4; value < lastOpen + 4 * 4096; value += 4) {
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        if (!::GetHandleInformation(handle, &flags)) continue;
        lastOpen = value;
        std::string name = "?";
        ULONG size = 0;
        if (query && query(handle, ObjectTypeInformation, buffer, sizeof buffer, &size) >= 0) {
            const auto* info = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer);
            name.clear();
            for (USHORT i = 0; i < info->TypeName.Length / 2; ++i) name += static_cast<char>(info->TypeName.Buffer[i]);
        }
        ++kinds[name];
    }
    return kinds;
}

Counts TakeCounts(int sends) {
    Counts counts;
    counts.sends = sends;
    counts.gui = guicount::TakeSample();
    counts.gdi = counts.gui.gdi;
    counts.dcs = guicount::CountOf(counts.gui, "DC");
    counts.user = counts.gui.user;
    counts.handles = HandleCount();
    counts.handlesByType = HandlesByType();
    counts.threads = ThreadCount();
    counts.privateBytes = guicount::PrivateBytes();
    return counts;
}

std::string Quoted(const std::wstring& text) {
    std::string out = "\"";
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    for (char c : utf8) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The script of send number `n` (from 1).
std::string SendScript(int n, const std::wstring& server, const std::wstring& user, const std::wstring& password) {
    std::string script;
    if (n == 1) {
        script += "wait \"Velluma Login\"\n";
        script += "set 219 " + Quoted(server) + "\n";  // IDC_AUTH_SERVER
        script += "set 218 \"/xmlrpc.php\"\n";           // IDC_AUTH_ENDPOINT
        script += "set 216 " + Quoted(user) + "\n";      // IDC_AUTH_LOGIN
        script += "set 217 " + Quoted(password) + "\n";  // IDC_AUTH_PASSWORD
        script += "check 1006\n";                        // IDC_AUTH_REMEMBER
        script += "click 1\n";
    }
    const std::string number = std::to_string(n);
    script += "wait \"Blog Editor\"\n";
    script += "set 1028 \"Soak send " + number + "\"\n";  // IDC_EDITOR_TITLE
    script += "focus 3000\n";                             // IDC_EDITOR_BODY
    script += "type \"Line of send " + number + ".\"\n";
    script += "click 3017\n";  // IDC_EDITOR_POST
    return script;
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

void PrintRow(const Counts& c, const Counts& first) {
    std::printf("%6d %6lu %5d %+8lld %5lu %8lu %8lu %12.1f\n", c.sends, static_cast<unsigned long>(c.gdi), c.dcs,
                guicount::GrowthBesideDeviceContexts(first.gui, c.gui), static_cast<unsigned long>(c.user),
                static_cast<unsigned long>(c.handles), static_cast<unsigned long>(c.threads),
                static_cast<double>(c.privateBytes) / 1024.0);
}

struct Check {
    const char* what;
    long long growth;
    long long bound;  // the check passes while growth < bound
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    int sends = 200;
    const int every = 20;
    std::wstring server, user = L"ann", password, accessory = ProgramFolder() + L"\\..\\accessory", data;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--sends") sends = _wtoi(argv[i + 1]);
        else if (option == L"--server") server = argv[i + 1];
        else if (option == L"--user") user = argv[i + 1];
        else if (option == L"--password") password = argv[i + 1];
        else if (option == L"--accessory") accessory = argv[i + 1];
        else if (option == L"--data") data = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %ls\n", argv[i]);
            return 2;
        }
    }
    if (server.empty() || password.empty() || data.empty() || sends < 2) {
        std::fprintf(stderr, "usage: soak_sends --server URL --password P --data DIR [--user U] [--sends N (2 or more)]"
                             " [--accessory DIR]\n");
        return 2;
    }
    ::CreateDirectoryW(data.c_str(), nullptr);
    // The captures the host writes for each send go to a folder of the run's own.
    const std::wstring temp = data + L"\\temp";
    ::CreateDirectoryW(temp.c_str(), nullptr);
    ::SetEnvironmentVariableW(L"TMP", temp.c_str());
    ::SetEnvironmentVariableW(L"TEMP", temp.c_str());
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    simtest::HostProcess process;
    const std::wstring dllPath = accessory + L"\\Velluma.dll";
    HMODULE module = ::LoadLibraryW(dllPath.c_str());
    if (!module) {
        std::fprintf(stderr, "cannot load %ls (%lu)\n", dllPath.c_str(), ::GetLastError());
        return 2;
    }
    auto getClassObject =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(::GetProcAddress(module, "DllGetClassObject")));

    sim::HostConfig config;
    config.accessoryFolder = accessory + L"\\";
    config.dataFolder = data;
    config.alert = true;  // the notice goes to the host, as Tarvex shows it
    IAccessoryHost* host = sim::CreateHost(config);
    ICategoryPreferences* preferences = sim::CreatePreferences(config);

    IOutput* output = nullptr;
    {
        IClassFactory* factory = nullptr;
        if (!getClassObject ||
            getClassObject(CLSID_VellumaOutput, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK ||
            factory->CreateInstance(nullptr, IID_IOutput, reinterpret_cast<void**>(&output)) != S_OK) {
            std::fprintf(stderr, "no output object\n");
            return 2;
        }
        factory->Release();
        IComponentInitialize* init = nullptr;
        if (output->QueryInterface(IID_IComponentInitialize, reinterpret_cast<void**>(&init)) == S_OK) {
            init->Initialize(host, 0, 0);
            init->Release();
        }
        IComponentWantsCategoryPreferences* wants = nullptr;
        if (output->QueryInterface(IID_IComponentWantsCategoryPreferences, reinterpret_cast<void**>(&wants)) == S_OK) {
            wants->SetCategoryPreferences(preferences);
            wants->Release();
        }
    }

    std::printf("%6s %6s %5s %8s %5s %8s %8s %12s\n", "sends", "GDI", "DC", "GDI-DC+", "USER", "handles", "threads",
                "private KB");
    std::vector<Counts> samples;
    samples.push_back(TakeCounts(0));
    PrintRow(samples.back(), samples.back());
    int failed = 0;
    const DWORD started = ::GetTickCount();
    for (int n = 1; n <= sends; ++n) {
        uiscript::Options options;
        options.timeoutMs = 60000;  // a post over a loaded machine may take a while
        uiscript::ScriptThread script(SendScript(n, server, user, password), options);
        const HRESULT hr = output->Send();
        const uiscript::Result result = script.Join();
        if (hr != S_OK || !result.ok) {
            std::fprintf(stderr, "send %d failed: 0x%08lx %s\n", n, static_cast<unsigned long>(hr),
                         result.message.c_str());
            failed = n;
            break;
        }
        // The first send loads the library, WinHTTP, the editor's classes
        // and fonts for good: the counts after it are the baseline.
        if (n == 1 || n % every == 0 || n == sends) {
            samples.push_back(TakeCounts(n));
            PrintRow(samples.back(), samples[1 < samples.size() ? 1 : 0]);
        }
    }
    const DWORD elapsed = ::GetTickCount() - started;

    output->Release();
    preferences->Release();
    host->Release();
    if (failed) return 2;
    std::printf("%d sends in %.1f s (%.0f ms a send)\n", sends, elapsed / 1000.0, static_cast<double>(elapsed) / sends);

    // The judged stretch: the last 100 sends, or for a short run everything
    // after the first send.
    const Counts& end = samples.back();
    const Counts* from = &samples[1];
    for (const Counts& c : samples) {
        if (c.sends >= 1 && c.sends <= end.sends - 100) from = &c;
    }
    const long long stretch = end.sends - from->sends;
    const bool longForm = stretch >= 100;
    std::printf("judged: sends %d to %d (%lld sends)\n", from->sends, end.sends, stretch);
    std::printf("GDI by kind at send %d: %s\n", from->sends, guicount::Describe(from->gui.gdiByType).c_str());
    std::printf("GDI change over the stretch: %s\n", guicount::DescribeChange(from->gui, end.gui).c_str());
    std::printf("handles by kind at send %d: %s\n", from->sends, guicount::Describe(from->handlesByType).c_str());
    std::printf("handle change over the stretch: %s\n", guicount::DescribeChange(from->handlesByType, end.handlesByType).c_str());

    // One object or one KB per send over the stretch shows as `stretch`;
    // Wine's device-context cache (the DCs with their regions and surfaces)
    // is judged apart: it fills by a few dozen entries and stops.
    std::vector<Check> checks = {
        {"GDI objects beside device contexts", guicount::GrowthBesideDeviceContexts(from->gui, end.gui), stretch},
        {"device contexts (Wine's cache)", static_cast<long long>(end.dcs) - from->dcs, (stretch + 1) / 2},
        {"USER objects", static_cast<long long>(end.user) - from->user, stretch},
        {"kernel handles", static_cast<long long>(end.handles) - from->handles, stretch},
        {"threads", static_cast<long long>(end.threads) - from->threads, stretch},
    };
    if (longForm) {
        checks.push_back({"private KB", static_cast<long long>(end.privateBytes / 1024) -
                                            static_cast<long long>(from->privateBytes / 1024),
                          stretch});
    } else {
        checks.push_back({"private KB", static_cast<long long>(end.privateBytes / 1024) -
                                            static_cast<long long>(from->privateBytes / 1024),
                          0});
        // Twenty sends cannot tell a small per-send leak of memory from the
        // allocator's and the caches' growth, nor a slow GDI one; what they
        // do show is a window or a handle left behind by every send.
        checks[0].bound = stretch;
        checks[1].bound = 0;  // Wine's cache fills during the first fifty or so sends: shown, not judged
        checks[2].bound = 2;
        checks[3].bound = (stretch + 1) / 2;
        checks[4].bound = 3;
        
    }
    bool pass = true;
    for (const Check& check : checks) {
        if (check.bound == 0) {
            std::printf("%-36s %+6lld (not judged)\n", check.what, check.growth);
            continue;
        }
        const bool ok = check.growth < check.bound;
        pass = pass && ok;
        std::printf("%-36s %+6lld (below %lld) %s\n", check.what, check.growth, check.bound, ok ? "ok" : "GROWS");
    }
    std::printf("verdict: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
