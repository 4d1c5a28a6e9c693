// KeloPublish.dll: the publishing library's exports. Each is a thin shell
// around the blog client: texts in, the result out, and the outcome kept for
// GetLastPublishError and GetLastPostLink (per process; the last call wins).
//
// Calling convention: the exports are declared __stdcall, as the component's
// publishing client (publishing/blog_client.cpp) calls them; on x64 both sides use the one
// Windows convention, and the .def file exports the plain names.

#include "core/runtime_release.h"
#include "kelopublish/blog_client.h"
#include "kelopublish/winhttp_transport_win.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

namespace {

constexpr int kSelfHostedService = 2;

std::u16string Text(const wchar_t* text) {
    return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}

// The outcome of the last call, for the two optional exports.
// The system's lock rather than the runtime's: the runtime's threading layer
// keeps state for every thread that uses it, which would outlive this library
// in the host's thread.
struct LastOutcome {
    SRWLOCK lock = SRWLOCK_INIT;
    std::u16string error, link;

    void Set(std::u16string newError, std::u16string newLink) {
        ::AcquireSRWLockExclusive(&lock);
        error = std::move(newError);
        link = std::move(newLink);
        ::ReleaseSRWLockExclusive(&lock);
    }
    int Copy(std::u16string LastOutcome::*which, wchar_t* buffer, int capacity) {
        ::AcquireSRWLockExclusive(&lock);
        const int length = CopyLocked(this->*which, buffer, capacity);
        ::ReleaseSRWLockExclusive(&lock);
        return length;
    }

private:
    static int CopyLocked(const std::u16string& text, wchar_t* buffer, int capacity) {
        if (!buffer || capacity <= 0) return static_cast<int>(text.size());
        const size_t length = std::min(text.size(), static_cast<size_t>(capacity) - 1);
        std::copy_n(text.data(), length, reinterpret_cast<char16_t*>(buffer));
        buffer[length] = L'\0';
        return static_cast<int>(length);
    }
};

// An object of the module rather than a function's static: the guard
// around a function's static takes the runtime's threading layer, which
// keeps state for the calling thread (the host's, for the two optional
// exports) that is not given back when the host frees this library.
LastOutcome lastOutcome;

LastOutcome& Last() { return lastOutcome; }

std::u16string Unsupported() {
    kelo::Failure failure;
    failure.problem = kelo::Problem::UnsupportedService;
    return kelo::Describe(failure);
}

// The capture, read through a file handle in the pieces the request asks for.
class CaptureFile : public kelo::xmlrpc::ByteSource {
public:
    explicit CaptureFile(HANDLE file) : file_(file) {}
    ~CaptureFile() override { ::CloseHandle(file_); }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    bool Read(char* buffer, size_t capacity, size_t& got) override {
        DWORD read = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(capacity, 1u << 30));
        if (!::ReadFile(file_, buffer, want, &read, nullptr)) return false;
        got = read;
        return true;
    }

private:
    HANDLE file_;
};

kelo::CaptureOpener CaptureOpenerFor(const std::u16string& path) {
    return [path](std::unique_ptr<kelo::xmlrpc::ByteSource>& source, uint64_t& size) {
        HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        LARGE_INTEGER length{};
        if (!::GetFileSizeEx(file, &length) || length.QuadPart <= 0) {
            ::CloseHandle(file);
            return false;
        }
        size = static_cast<uint64_t>(length.QuadPart);
        source = std::make_unique<CaptureFile>(file);
        return true;
    };
}

// Runs `work` on a thread of its own that ends with the call, and waits for
// it. The host frees this library after every post while its own thread goes
// on; what the runtime's threading layer keeps for a thread (a handle of the
// thread and an event) is released when that thread ends, so the work must
// not leave it in the host's thread: there it stayed behind once per load.
template <class Work>
int OnWorkerThread(Work& work) {
    struct Call {
        Work* work;
        int result;
    } call{&work, 0};
    HANDLE thread = ::CreateThread(
        nullptr, 0,
        [](void* parameter) -> DWORD {
            auto* c = static_cast<Call*>(parameter);
            c->result = (*c->work)();
            return 0;
        },
        &call, 0, nullptr);
    if (!thread) return work();
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    return call.result;
}

std::u16string Internal() {
    return u"The publishing library failed unexpectedly (out of memory, or an error of its own). Look at the blog "
           u"before posting again.";
}

} // namespace

extern "C" int __stdcall GetBlogIDs(int serviceType, const wchar_t* server, const wchar_t* endpoint,
                                    const wchar_t* login, const wchar_t* password, wchar_t* buffer, int capacity) {
    const int failed = static_cast<int>(E_FAIL);
    auto work = [&]() -> int {
    try {
        if (serviceType != kSelfHostedService) {
            Last().Set(Unsupported(), {});
            return failed;
        }
        kelo::WinHttpTransport transport;
        kelo::BlogClient client(transport, {Text(server), Text(endpoint), Text(login), Text(password)});
        std::vector<kelo::BlogEntry> blogs;
        if (!client.ListBlogs(blogs)) {
            Last().Set(kelo::Describe(client.failure()), {});
            return failed;
        }
        kelo::WriteBlogListReply(blogs, reinterpret_cast<char16_t*>(buffer), capacity);
        Last().Set({}, {});
        return 0;
    } catch (...) {
        Last().Set(Internal(), {});
        return failed;
    }
    };
    return OnWorkerThread(work);
}

extern "C" int __stdcall PublishToBlogNoGUI(int serviceType, const wchar_t* server, const wchar_t* endpoint,
                                            const wchar_t* imagePath, const wchar_t* login, const wchar_t* password,
                                            const wchar_t* blogId, const wchar_t* title, const wchar_t* htmlBody,
                                            int draft, const wchar_t* /*blogAddress*/) {
    constexpr int kPublished = 0, kNothingPublished = 1;
    auto work = [&]() -> int {
    try {
        if (serviceType != kSelfHostedService) {
            Last().Set(Unsupported(), {});
            return kNothingPublished;
        }
        kelo::WinHttpTransport transport;
        kelo::BlogClient client(transport, {Text(server), Text(endpoint), Text(login), Text(password)});
        kelo::PostInput post;
        post.imagePath = Text(imagePath);
        post.openCapture = CaptureOpenerFor(post.imagePath);
        post.blogId = Text(blogId);
        post.title = Text(title);
        post.htmlBody = Text(htmlBody);
        post.draft = draft != 0;
        post.now = std::chrono::system_clock::now();
        std::u16string link;
        if (!client.Publish(post, link)) {
            Last().Set(kelo::Describe(client.failure()), {});
            return kNothingPublished;
        }
        Last().Set({}, post.draft ? std::u16string() : link);
        return kPublished;
    } catch (...) {
        Last().Set(Internal(), {});
        return kNothingPublished;
    }
    };
    return OnWorkerThread(work);
}

extern "C" int __stdcall GetLastPublishError(wchar_t* buffer, int capacity) {
    return Last().Copy(&LastOutcome::error, buffer, capacity);
}

extern "C" int __stdcall GetLastPostLink(wchar_t* buffer, int capacity) {
    return Last().Copy(&LastOutcome::link, buffer, capacity);
}

// The host frees this library after every post.
// - The system libraries it brings in stay, pinned once for the life of the
//   process. WinHTTP finishes some of its work (a name lookup, for one) on
//   threads of the system's pool after the call has returned; unloaded with
//   us, it would take that code away under them and end the host's process.
//   The security support library sets up its providers (Kerberos, NTLM,
//   the TLS one) every time it is loaded and does not give all of it back
//   when it is freed: loaded and freed with us at every post, it cost the
//   host a few hundred bytes each time.
// - What the runtime set aside at this load goes with it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        for (const wchar_t* name : {L"winhttp.dll", L"secur32.dll", L"crypt32.dll", L"ws2_32.dll"}) {
            HMODULE module = nullptr;
            ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);
        }
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        core::ReleaseRuntimeBuffers();
    }
    return TRUE;
}
