/*
 * Exercises Module: loading by library name, symbol lookup, unloading, the loaded-by-name query,
 * error text for a missing library, and mapping a code address back to the file that holds it.
 */
#include "platform/module.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Module, LoadsByNameAndResolvesSymbols) {
    auto module = platform::Module::load("libm.so.6");
    ASSERT_TRUE(module.loaded());
    auto cosine = module.function<double (*)(double)>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(module.symbol("no_such_symbol_here"), nullptr);
    EXPECT_TRUE(platform::Module::isLoaded("libm.so.6"));
    EXPECT_TRUE(module.unload());
    EXPECT_FALSE(module.loaded());
    // The same unlikely name drives the failure case below, so it must never match a library that
    // is present.
    EXPECT_FALSE(platform::Module::isLoaded("libDoesNotExist_hvx.so"));
}

TEST(Module, MissingLibraryStaysEmptyAndExplains) {
    auto module = platform::Module::load("libDoesNotExist_hvx.so");
    EXPECT_FALSE(module.loaded());
    EXPECT_NE(platform::Module::lastError(), "");
    EXPECT_EQ(module.symbol("anything"), nullptr);
}

TEST(Module, PathOfAnAddressNamesItsOwnFile) {
    // The address of modulePathOf is expected to lie in the test executable, so its path names
    // that binary.
    auto path = platform::modulePathOf(reinterpret_cast<const void*>(&platform::modulePathOf));
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename(), "platform_tests");
}

}  // namespace
