#include "publishing/blog_client.h"

#include "publishing/library_exports.h"

#include "framework/module.h"
#include "framework/wide.h"

#include <optional>
#include <utility>

namespace publishing {

fw::UniqueModule publishLibrary;

namespace {

constexpr int kReplyCapacity = 0x100000;  // characters, fixed by the library's contract
constexpr int kAccountRejected = static_cast<int>(E_FAIL);
constexpr int kPublishedNothing = 1;
constexpr int kReasonCapacity = 2048;  // characters, with the NUL
constexpr int kLinkCapacity = 4096;

// An export of the loaded library, or null with the reason in `status`.
template <class Function>
Function Export(const char* name, CallStatus& status) {
    if (!publishLibrary) {
        status = CallStatus::NotLoaded;
        return nullptr;
    }
    auto function = fw::ProcAddress<Function>(publishLibrary.get(), name);
    status = function ? CallStatus::Called : CallStatus::ExportMissing;
    return function;
}

// The text an optional export gives, or nullopt when the library lacks it.
std::optional<core::String> LastText(const char* name, int capacity) {
    auto function = publishLibrary ? fw::ProcAddress<LastTextFunction>(publishLibrary.get(), name) : nullptr;
    if (!function) return std::nullopt;
    std::vector<wchar_t> buffer(static_cast<size_t>(capacity), L'\0');
    function(buffer.data(), capacity);
    // Read up to the NUL, whatever length the library claims.
    size_t length = 0;
    while (length < buffer.size() && buffer[length] != L'\0') ++length;
    return fw::FromWide(buffer.data(), length);
}

} // namespace

void ReleasePublishLibrary() { publishLibrary.reset(); }

BlogClient::BlogClient(core::String libraryPath, Account account)
    : libraryPath_(std::move(libraryPath)), account_(std::move(account)) {}

bool BlogClient::Load() {
    ReleasePublishLibrary();
    publishLibrary.reset(::LoadLibraryW(fw::W(libraryPath_)));
    return static_cast<bool>(publishLibrary);
}

BlogListReply BlogClient::FetchBlogs() {
    BlogListReply reply;
    auto getBlogIds = Export<GetBlogIDsFunction>("GetBlogIDs", reply.status);
    if (!getBlogIds) return reply;

    core::String text;
    {
        // Zeroed, so a buffer the library leaves alone reads as empty text.
        std::vector<wchar_t> buffer(kReplyCapacity, L'\0');
        const int result = getBlogIds(account_.serviceType, fw::W(account_.server), fw::W(account_.endpoint),
                                      fw::W(account_.login), fw::W(account_.password), buffer.data(),
                                      kReplyCapacity);
        if (result == kAccountRejected) {
            reply.accountRejected = true;
            reply.reason = LastText("GetLastPublishError", kReasonCapacity);
            return reply;
        }
        size_t length = 0;
        while (length < buffer.size() && buffer[length] != L'\0') ++length;
        text = fw::FromWide(buffer.data(), length);
    }
    reply.blogs = ReadBlogList(text);
    return reply;
}

PostReply BlogClient::Submit(const PostRequest& post) {
    PostReply reply;
    auto publish = Export<PublishToBlogNoGUIFunction>("PublishToBlogNoGUI", reply.status);
    if (!publish) return reply;
    const int result = publish(account_.serviceType, fw::W(account_.server), fw::W(account_.endpoint),
                               fw::W(post.imagePath), fw::W(account_.login), fw::W(account_.password),
                               fw::W(post.blogId), fw::W(post.title), fw::W(post.htmlBody), post.draft ? 1 : 0,
                               fw::W(post.blogAddress));
    reply.published = result != kPublishedNothing;
    if (reply.published) {
        reply.link = LastText("GetLastPostLink", kLinkCapacity).value_or(core::String());
    } else {
        reply.reason = LastText("GetLastPublishError", kReasonCapacity);
    }
    return reply;
}

} // namespace publishing
