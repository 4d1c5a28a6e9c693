#pragma once
// What the C++ runtime linked into one of our DLLs keeps until the process
// ends. The GNU runtime sets aside an emergency buffer for exceptions (about
// 70 KB) when the module starts and never frees it; a DLL that carries its
// own copy of the runtime, loaded and freed again and again by a host (the
// publishing library is freed after every post), would lose that much at
// every load. A module's DllMain calls this when it is being freed, not when
// the whole process ends.

#include <cstddef>  // defines __GLIBCXX__ when the runtime is libstdc++

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __freeres() noexcept;  // defined by libstdc++; declared by no public header
}
#endif

namespace core {

inline void ReleaseRuntimeBuffers() noexcept {
#if defined(__GLIBCXX__)
    __gnu_cxx::__freeres();
#endif
}

} // namespace core
