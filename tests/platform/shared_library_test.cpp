/*
 * Binds C functions from shared libraries at run time and checks what is left when a library or a
 * name is not there, with strlen from libc as the known answer. SharedLibrary opens a library by
 * soname and fills function pointers through Bind; LibraryTable and LoadOnce add a start and a
 * stop around a table of such pointers. TestApi plays that table and counts its starts and stops
 * in a static, shared by all objects of one instantiation, so an expected count holds only while
 * no other test starts the same instantiation.
 */
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

namespace halvorn {
namespace {

// A library every test process has, with a function whose answer is known.
constexpr char kLibc[] = "libc.so.6";
constexpr char kMissingSoname[] = "libhalvorn-no-such-library.so.7";
// Named arrays rather than literals where TestApi takes them, because a string literal cannot be a
// template argument.
constexpr char kStrlen[] = "strlen";
constexpr char kNoSuchFunction[] = "halvorn_no_such_function";

TEST(SharedLibrary, BindsTheNamedFunctionsOfALoadedLibrary) {
    SharedLibrary lib(kLibc);
    decltype(&std::strlen) length = nullptr;
    lib.Bind(length, "strlen");
    ASSERT_TRUE(lib.Complete());
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
}

TEST(SharedLibrary, AMissingLibraryOrNameIsNotLoaded) {
    SharedLibrary missing(kMissingSoname);
    // Starts out non-null, so the null check below shows that a failed Bind clears the pointer
    // rather than leaving it as it was.
    decltype(&std::strlen) length = &std::strlen;
    missing.Bind(length, "strlen");
    EXPECT_FALSE(missing.Loaded());
    EXPECT_FALSE(missing.Complete());
    EXPECT_EQ(length, nullptr);

    // One name not there spoils the table, whatever was found beside it.
    SharedLibrary lib(kLibc);
    decltype(&std::strlen) found = nullptr;
    decltype(&std::strlen) absent = &std::strlen;
    lib.Bind(found, "strlen");
    lib.Bind(absent, kNoSuchFunction);
    EXPECT_TRUE(lib.Loaded());
    EXPECT_FALSE(lib.Complete());
    EXPECT_NE(found, nullptr);
    EXPECT_EQ(absent, nullptr);
}

// Counts of the starts and stops of the tables below.
struct Calls {
    int starts = 0;
    int stops = 0;
};

// Tag has no effect on behaviour; another value makes another type, with counts of its own.
template <const char* Soname, const char* Name, bool StartsFine, int Tag = 0>
struct TestApi {
    static constexpr const char* kSoname = Soname;
    static inline Calls calls;
    decltype(&std::strlen) length;
    void Bind(SharedLibrary& lib) { lib.Bind(length, Name); }
    bool Start() {
        ++calls.starts;
        return StartsFine;
    }
    void Stop() { ++calls.stops; }
};

using Good = TestApi<kLibc, kStrlen, true>;
using NoLibrary = TestApi<kMissingSoname, kStrlen, true>;
using NoFunction = TestApi<kLibc, kNoSuchFunction, true>;
using RefusesToStart = TestApi<kLibc, kStrlen, false>;

template <typename Api>
void ExpectTable(bool ready, int starts, int stops) {
    {
        // The inner scope destroys the table before the stops are counted, since the stop is
        // expected at destruction.
        const LibraryTable<Api> table;
        EXPECT_EQ(table.api() != nullptr, ready);
        if (ready) {
            EXPECT_EQ(table.api()->length("abc"), 3u);
        }
        EXPECT_EQ(Api::calls.starts, starts);
    }
    EXPECT_EQ(Api::calls.stops, stops) << "a library is stopped only when it was started";
}

TEST(SharedLibrary, ATableIsThereOnlyWhenEverythingLoadedAndStarted) {
    ExpectTable<Good>(true, 1, 1);
    // Nothing is started on a library that is not there in full.
    ExpectTable<NoLibrary>(false, 0, 0);
    ExpectTable<NoFunction>(false, 0, 0);
    // Start is called once and returns false, so there is no api and no stop to match it.
    ExpectTable<RefusesToStart>(false, 1, 0);
}

TEST(SharedLibrary, LoadsOnceAtTheFirstCall) {
    using Once = TestApi<kLibc, kStrlen, true, 1>;  // a table of this test alone
    const Once* first = LoadOnce<Once>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LoadOnce<Once>(), first);
    // Good differs from Once only in its Tag. Had this test used Good, the start made by the test
    // above would be counted here as well when both run in one process.
    EXPECT_EQ(Once::calls.starts, 1);
    EXPECT_EQ(LoadOnce<NoLibrary>(), nullptr);
    EXPECT_EQ(LoadOnce<NoFunction>(), nullptr);
}

}  // namespace
}  // namespace halvorn
