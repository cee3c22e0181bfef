// Discovery, network setting and ping between two network namespaces joined by
// a veth pair. Each side is the helper program started inside its namespace,
// so each has its own network stack; nothing leaves the pair.

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "build_paths.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// A missing or not yet written file yields an empty string rather than an error, which lets
// waitForOutput poll a file the helper may not have created yet.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds two namespaces joined by a veth pair for each test and removes them afterwards. Every
// step needs root and iproute2, so a failure anywhere in SetUp skips the test rather than failing
// it.
class NamespacePair : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps namespace, link and directory names apart between concurrent test
        // processes; "hvx" plus a pid and one letter also stays within Linux's 15-character limit
        // on interface names.
        const std::string id = std::to_string(::getpid());
        nsA_ = "hvxt" + id + "a";
        nsB_ = "hvxt" + id + "b";
        linkA_ = "hvx" + id + "a";
        linkB_ = "hvx" + id + "b";
        output_ = fs::temp_directory_path() / ("torlanb-ns-" + id);
        fs::create_directories(output_);
        // The first namespace is made on its own, so a refusal here skips the test before anything
        // exists that would need deleting.
        if (platform::runAndWait({"ip", "netns", "add", nsA_}) != 0) {
            GTEST_SKIP() << "cannot create network namespaces here (needs root and iproute2)";
        }
        // Set only once a namespace exists, so TearDown deletes namespaces only when SetUp may
        // have made some.
        created_ = true;
        // Both namespaces must exist before the veth pair is created with one end placed in each;
        // addresses and link-up steps follow in each namespace.
        const std::vector<platform::CommandLine> steps = {
            {"ip", "netns", "add", nsB_},
            {"ip", "link", "add", linkA_, "netns", nsA_, "type", "veth", "peer", "name", linkB_,
             "netns", nsB_},
            {"ip", "-n", nsA_, "address", "add", "192.168.77.1/24", "dev", linkA_},
            {"ip", "-n", nsB_, "address", "add", "192.168.77.2/24", "dev", linkB_},
            {"ip", "-n", nsA_, "link", "set", "lo", "up"},
            {"ip", "-n", nsB_, "link", "set", "lo", "up"},
            {"ip", "-n", nsA_, "link", "set", linkA_, "up"},
            {"ip", "-n", nsB_, "link", "set", linkB_, "up"},
        };
        for (const auto& step : steps) {
            // A failed step skips the test. created_ is already true, so TearDown still deletes
            // both namespaces; deleting one that was never made just fails, and its status is
            // ignored.
            if (platform::runAndWait(step) != 0) {
                std::string command;
                for (const auto& word : step) {
                    // Rebuilds the failing command as one space-separated line for the skip
                    // message.
                    command += (command.empty() ? "" : " ") + word;
                }
                GTEST_SKIP() << "cannot build the namespace pair here (\"" << command
                             << "\" failed)";
            }
        }
        // Some containers let namespaces be made but not entered by a program.
        if (platform::runAndWait({"ip", "netns", "exec", nsA_, "true"}) != 0) {
            GTEST_SKIP() << "cannot run a program inside a network namespace here "
                            "(\"ip netns exec\" failed)";
        }
    }

    void TearDown() override {
        // The helper processes are released before their namespaces are deleted. Deleting a
        // namespace also removes the veth end inside it.
        children_.clear();
        if (created_) {
            platform::runAndWait({"ip", "netns", "del", nsA_});
            platform::runAndWait({"ip", "netns", "del", nsB_});
        }
        std::error_code ec;
        // The error_code overload keeps cleanup from throwing when the directory is already gone.
        fs::remove_all(output_, ec);
    }

    fs::path outputOf(const std::string& name) const { return output_ / (name + ".out"); }

    // Starts the helper in a namespace; it is ended with the test at the latest.
    void start(const std::string& ns, const std::string& name, platform::CommandLine args) {
        // ip netns exec runs the helper inside the given namespace, so it sees only that side's
        // veth end and loopback.
        platform::CommandLine command = {"ip", "netns", "exec", ns, build_paths::kTorlanbNetHelper};
        command.insert(command.end(), args.begin(), args.end());
        auto child = platform::ChildProcess::start(command, outputOf(name));
        // In a void helper, a failed ASSERT returns only from start, not from the test, so the
        // caller carries on.
        ASSERT_TRUE(child);
        children_.push_back(std::move(*child));
    }

    // Runs the helper to its end and returns what it printed.
    std::string run(const std::string& ns, const std::string& name, platform::CommandLine args) {
        platform::CommandLine command = {"ip", "netns", "exec", ns, build_paths::kTorlanbNetHelper};
        command.insert(command.end(), args.begin(), args.end());
        auto child = platform::ChildProcess::start(command, outputOf(name));
        // EXPECT is used because this function returns a value; a failed start records a failure
        // and yields empty output.
        EXPECT_TRUE(child);
        if (!child) {
            return {};
        }
        // A nonzero exit is reported with the output name, but the output is still read and
        // returned so the caller's checks can print it.
        EXPECT_EQ(child->wait(30000), 0) << name;
        return readFile(outputOf(name));
    }

    bool waitForOutput(const std::string& name, const std::string& part) {
        // Polls up to 100 times, 50 ms apart, about five seconds in all, for a line the helper
        // prints once it is ready.
        for (int i = 0; i < 100; ++i) {
            if (readFile(outputOf(name)).find(part) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Discovery from B, repeated a few times while the link settles.
    std::string discoverFromB(const std::string& name, std::size_t expected,
                              const std::string& openAddress = {}) {
        std::string out;
        // Up to four attempts, stopping once the summary shows success with exactly the expected
        // count: expected 2 looks for "RESULT 1 1 2". The last output is returned either way, so
        // the caller's assertion prints it.
        for (int attempt = 0; attempt < 4; ++attempt) {
            // Discovery always runs from B's address; the optional extra argument names an address
            // the helper marks as already open.
            platform::CommandLine args = {"discover", "192.168.77.2"};
            if (!openAddress.empty()) {
                args.push_back(openAddress);
            }
            out = run(nsB_, name, args);
            if (out.find("RESULT 1 1 " + std::to_string(expected)) != std::string::npos) {
                break;
            }
        }
        return out;
    }

    std::string nsA_, nsB_, linkA_, linkB_;
    fs::path output_;
    bool created_ = false;
    std::vector<platform::ChildProcess> children_;
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(NamespacePair, ResponderAnswersDiscoveryAndNetworkSetting) {
    // The library's responder runs in A for 60 seconds. Its log line naming A's address shows it
    // is listening before B starts discovery.
    start(nsA_, "responder", {"respond", "60"});
    ASSERT_TRUE(waitForOutput("responder", "adapter info.\tip:192.168.77.1"));

    const std::string found = discoverFromB("discover", 1);
    ASSERT_TRUE(has(found, "RESULT 1 1 1")) << found;
    // The responder reports its mask with the octets reversed, and raw type 135 (model 40).
    std::smatch record;
    ASSERT_TRUE(std::regex_search(
        found, record,
        std::regex(
            "RECORD 192\\.168\\.77\\.1 0\\.255\\.255\\.255 0\\.0\\.0\\.0 ([0-9a-f:]{17}) 40")))
        << found;
    // A's MAC, taken from the discovery record, is reused below to address A's responder.
    const std::string macA = record[1];
    EXPECT_TRUE(has(found, "LOG debug\tsend from adapter ip:192.168.77.2"));
    EXPECT_TRUE(
        has(readFile(outputOf("responder")), "recv SC packet from client.\tip:192.168.77.2"));

    // A MAC that is not A's: the call completes, but the log reports error code 1, the returned
    // record still shows A's original address, and the responder logs that the MAC is not its own.
    const std::string other = run(nsB_, "setnet-other",
                                  {"setnet", "192.168.77.2", "02:00:00:00:00:99", "192.168.77.30",
                                   "255.255.255.0", "0.0.0.0"});
    EXPECT_TRUE(has(other, "RESULT 1 1")) << other;
    EXPECT_TRUE(has(other, "RECORD 192.168.77.1 0.255.255.255 0.0.0.0 " + macA + " 40"));
    EXPECT_TRUE(has(other, "LOG error\tFailed to change network settings. error code=1"));
    EXPECT_TRUE(has(readFile(outputOf("responder")), "this is NOT target mac address"));

    // With A's own MAC, the responder applies the setting. The record shows .20, and the
    // responder's log shows the ip command it ran.
    const std::string own =
        run(nsB_, "setnet-own",
            {"setnet", "192.168.77.2", macA, "192.168.77.20", "255.255.255.0", "0.0.0.0"});
    EXPECT_TRUE(has(own, "RESULT 1 1")) << own;
    EXPECT_TRUE(has(own, "RECORD 192.168.77.20 0.255.255.255 0.0.0.0 " + macA + " 40")) << own;
    EXPECT_FALSE(has(own, "Failed to change network settings"));
    EXPECT_TRUE(has(readFile(outputOf("responder")),
                    "shell execute param: ip -4 address add 192.168.77.20/24 dev " + linkA_));

    // Reads A's addresses directly with ip -n, so the check covers the kernel state and not only
    // the reply. .20/24 must be present and .1/24 gone, meaning the address was replaced rather
    // than added.
    const std::string addresses = [&] {
        auto child = platform::ChildProcess::start(
            {"ip", "-n", nsA_, "-4", "address", "show", "dev", linkA_}, outputOf("addr"));
        EXPECT_TRUE(child && child->wait(10000) == 0);
        return readFile(outputOf("addr"));
    }();
    EXPECT_TRUE(has(addresses, "192.168.77.20/24")) << addresses;
    EXPECT_FALSE(has(addresses, "192.168.77.1/24")) << addresses;
}

TEST_F(NamespacePair, AnswersWithoutModelCodeOrAlreadyOpenAreLeftOut) {
    // Answers as raw types 44 (model 6), 999 (no model) and 45 (model 7) from
    // .1, .101 and .201; network setting is answered with result 5.
    start(nsA_, "camera", {"camera", "44,999,45", "5", "60"});
    ASSERT_TRUE(waitForOutput("camera", "READY"));

    // Three answers are sent, but the one from .101, with raw type 999 and no model, is dropped.
    // Only two records are expected, and the camera's log proves the third was sent.
    const std::string all = discoverFromB("discover", 2);
    ASSERT_TRUE(has(all, "RESULT 1 1 2")) << all;
    EXPECT_TRUE(std::regex_search(
        all, std::regex("RECORD 192\\.168\\.77\\.1 255\\.255\\.255\\.0 192\\.168\\.0\\.1 \\S+ 6")))
        << all;
    EXPECT_TRUE(std::regex_search(all, std::regex("RECORD 192\\.168\\.77\\.201 \\S+ \\S+ \\S+ 7")));
    EXPECT_FALSE(has(all, "192.168.77.101"));
    EXPECT_TRUE(has(readFile(outputOf("camera")), "ANSWERED SC 192.168.77.101 raw=999"));

    // Marking .1 as open removes it from the results, leaving only .201.
    const std::string open = discoverFromB("discover-open", 1, "192.168.77.1");
    ASSERT_TRUE(has(open, "RESULT 1 1 1")) << open;
    EXPECT_TRUE(has(open, "RECORD 192.168.77.201 "));

    // The camera answers any setting request with result 5, whatever the MAC. The helper's log
    // shows error code 5, and the 1 the helper passes arrives at the camera as temporary=1.
    const std::string set = run(nsB_, "setnet",
                                {"setnet", "192.168.77.2", "02:00:00:00:00:01", "192.168.77.50",
                                 "255.255.255.0", "0.0.0.0"});
    EXPECT_TRUE(has(set, "RESULT 1 1")) << set;
    EXPECT_TRUE(has(set, "LOG error\tFailed to change network settings. error code=5")) << set;
    EXPECT_TRUE(has(set, "RECORD 192.168.77.1 255.255.255.0 0.0.0.0 "));
    EXPECT_TRUE(has(readFile(outputOf("camera")), "ANSWERED FC temporary=1"));
}

TEST_F(NamespacePair, DiscoveryKeepsAtMostSixteenRecords) {
    // Twenty answers of one raw type come from twenty distinct addresses, but the count must stop
    // at 16, the size of the helper's record array.
    start(nsA_, "camera",
          {"camera", "44,44,44,44,44,44,44,44,44,44,44,44,44,44,44,44,44,44,44,44", "0", "60"});
    ASSERT_TRUE(waitForOutput("camera", "READY"));
    const std::string found = discoverFromB("discover", 16);
    EXPECT_TRUE(has(found, "RESULT 1 1 16")) << found;
}

TEST_F(NamespacePair, PingAnsweredAndUnanswered) {
    // The helper presets err to -7, so "RESULT 1 -7" shows that a successful ping leaves err
    // untouched.
    const std::string answered = run(nsB_, "ping-ok", {"ping", "192.168.77.1", "3000"});
    EXPECT_TRUE(has(answered, "RESULT 1 -7")) << answered;

    // No host holds .99, so with a 300 timeout the call returns 0, sets err to 2007 and logs an
    // error naming the address.
    const std::string unanswered = run(nsB_, "ping-none", {"ping", "192.168.77.99", "300"});
    EXPECT_TRUE(has(unanswered, "RESULT 0 2007")) << unanswered;
    EXPECT_TRUE(has(unanswered, "LOG error\tping error to 192.168.77.99 (ret=0, status/err="))
        << unanswered;
}
