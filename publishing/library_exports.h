#pragma once
// The publishing library's exports, as KeloPublish.dll defines them (x64:
// the one Windows calling convention; wide texts are NUL-terminated UTF-16,
// valid during the call). The component and the test tools that load the
// library take their types from here.

namespace publishing {

using GetBlogIDsFunction = int(__stdcall*)(int serviceType, const wchar_t* server, const wchar_t* endpoint,
                                            const wchar_t* login, const wchar_t* password, wchar_t* buffer,
                                            int capacity);
using PublishToBlogNoGUIFunction = int(__stdcall*)(int serviceType, const wchar_t* server, const wchar_t* endpoint,
                                                    const wchar_t* imagePath, const wchar_t* login,
                                                    const wchar_t* password, const wchar_t* blogId,
                                                    const wchar_t* title, const wchar_t* htmlBody, int draft,
                                                    const wchar_t* blogAddress);
// The optional exports (GetLastPublishError, GetLastPostLink): the text
// NUL-terminated and cut to `capacity`, its length as the result.
using LastTextFunction = int(__stdcall*)(wchar_t* buffer, int capacity);

} // namespace publishing
