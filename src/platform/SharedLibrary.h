#pragma once
// The C libraries beneath the platform layers (libcurl, libxml2, libsodium,
// SQLite) are opened at their first use instead of linked: none of them is
// needed before the window is on screen, and each one linked is paid for at
// every start. Each is a table of functions bound by name from the library's
// versioned soname.
#include <cstddef>

namespace halvorn {

class SharedLibrary {
public:
    // Opens the library (RTLD_NOW | RTLD_LOCAL). It is never closed: the
    // functions bound from it stay valid to the end of the program, and a
    // library's own global state outlives every caller.
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool Loaded() const { return handle_ != nullptr; }

    // Binds the symbol of that name, or null when it is not there.
    template <typename Symbol>
    void Bind(Symbol*& symbol, const char* name) {
        symbol = reinterpret_cast<Symbol*>(Find(name));
    }

    // The library is loaded and every name bound so far was found.
    bool Complete() const { return Loaded() && missing_ == 0; }

private:
    void* Find(const char* name);

    void* handle_;
    std::size_t missing_ = 0;
};

// A library's table, bound at the first call of LoadOnce<Api>(). An Api
// names its library in `kSoname` and binds its members in
// `void Bind(SharedLibrary&)`; it may start the library with `bool Start()`
// (false counts as not loaded) and end it at exit with `void Stop()`.
template <typename Api>
class LibraryTable {
public:
    LibraryTable() {
        SharedLibrary library(Api::kSoname);
        api_.Bind(library);
        ready_ = library.Complete();
        if constexpr (requires(Api& a) { a.Start(); }) ready_ = ready_ && api_.Start();
    }
    ~LibraryTable() {
        if constexpr (requires(Api& a) { a.Stop(); })
            if (ready_) api_.Stop();
    }
    LibraryTable(const LibraryTable&) = delete;
    LibraryTable& operator=(const LibraryTable&) = delete;

    const Api* api() const { return ready_ ? &api_ : nullptr; }

private:
    Api api_{};
    bool ready_ = false;
};

// Loaded once, at the first call from any thread; nullptr when the library,
// any of its functions, or its start is missing. Callers turn that into
// their own ordinary error.
template <typename Api>
const Api* LoadOnce() {
    static const LibraryTable<Api> table;
    return table.api();
}

}  // namespace halvorn
