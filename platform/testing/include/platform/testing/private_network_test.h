#pragma once
// A fixture whose tests run in a network namespace of this process's own, so
// ports and loopback addresses are private to it and nothing reaches the
// host's interfaces. Skips where the system refuses one. A derived SetUp calls
// this one first and returns when the test was skipped.

#include <gtest/gtest.h>

#include <string>

#include "platform/net_namespace.h"

namespace platform::testing {

class PrivateNetworkTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!entered_) {
            entered_ = enterPrivateNetworkNamespace(&why_);
        }
    }
    void SetUp() override {
        if (!entered_) {
            GTEST_SKIP() << "needs a private network namespace (root or CAP_SYS_ADMIN): " << why_;
        }
    }

  private:
    static inline bool entered_ = false;
    static inline std::string why_;
};

}  // namespace platform::testing
