/*
 * Checks that an owning handle frees what it holds once, through the function named in its type,
 * across moves, resets, release and scope exit. The freeing functions log each value before
 * deleting it, so a test compares the log with the sequence it expects. Descriptors leave no such
 * log, so for them the system is asked whether the number is still open.
 */
#include "platform/runtime/CHandle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <vector>

namespace orvant::runtime {
namespace {

// Stand-ins for a C library's two ways of freeing: by value, and by address, clearing the caller's copy.
struct Object {
    int value = 0;
};
std::vector<int> freedByValue;
std::vector<int> freedByAddress;
void freeByValue(Object* object) {
    freedByValue.push_back(object->value);
    delete object;
}
void freeByAddress(Object** object) {
    freedByAddress.push_back((*object)->value);
    delete *object;
    *object = nullptr;
}

bool isOpen(int descriptor) {
    // F_GETFD changes nothing and fails with -1 on a number that is not open.
    return ::fcntl(descriptor, F_GETFD) != -1;
}

TEST(CHandle, ReleasesEachHandleOnceWithTheLibrarysOwnFunction) {
    // The logs are globals, so a repeated run in one process would otherwise start with old
    // entries.
    freedByValue.clear();
    freedByAddress.clear();
    {
        CHandle<Object, freeByValue> first(new Object{1});
        CHandle<Object, freeByAddress> second(new Object{2});
        EXPECT_EQ(first->value, 1);
        CHandle<Object, freeByValue> moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_TRUE(first == nullptr);
        moved.reset(new Object{3}); // the first goes now, the third at the end of the scope
        EXPECT_EQ(freedByValue, std::vector<int>{1});
        CHandle<Object, freeByValue> empty;
        CHandle<Object, freeByValue> none = nullptr;
        // Ownership leaves the handle here, so 4 reaches neither log and the test deletes the
        // object itself.
        Object* kept = CHandle<Object, freeByValue>(new Object{4}).release();
        delete kept;
    }
    EXPECT_EQ(freedByValue, (std::vector<int>{1, 3}));
    EXPECT_EQ(freedByAddress, std::vector<int>{2});
}

TEST(CHandle, ADescriptorIsClosedOnceAndMinusOneNever) {
    int raw = -1;
    {
        FileDescriptor descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(descriptor);
        raw = descriptor.get();
        FileDescriptor moved = std::move(descriptor);
        EXPECT_FALSE(descriptor);
        EXPECT_EQ(descriptor.get(), -1);
        EXPECT_TRUE(isOpen(raw));
        FileDescriptor failed(::open("/nonexistent/file", O_RDONLY));
        EXPECT_FALSE(failed);
    }
    // Nothing may open a descriptor before this check, as the system could hand out the same
    // number again.
    EXPECT_FALSE(isOpen(raw));

    FileDescriptor released(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int given = released.release();
    released.reset();
    EXPECT_TRUE(isOpen(given));
    ::close(given);
}

} // namespace
} // namespace orvant::runtime
