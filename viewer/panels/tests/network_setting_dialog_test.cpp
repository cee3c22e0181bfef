// The network setting dialog: what it refuses, what it writes in which
// order, and what it reports when a write fails. The writes go to a
// recording stand-in for HVX_ForceSetNetworkSetting.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>

#include "network_setting_dialog.h"
#include "prompt_recorder.h"

namespace {

// Same packing as the other tests: the first octet is the most significant, so ip(192, 168, 1, 10)
// is 0xC0A8010A.
constexpr std::uint32_t ip(int a, int b, int c, int d) {
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 |
           std::uint32_t(d);
}

// One recorded call: the adapter, a copy of the setting passed and the temporary flag.
struct Write {
    std::uint32_t adapter;
    HVX_NETWORK_INFO setting;
    std::uint32_t temporary;
};

// Records every write; answers the statuses queued, success when none is.
struct Writer {
    std::vector<Write> writes;
    std::deque<std::uint32_t> statuses;
    // The lambda captures this, so the Writer must outlive every dialog that holds the function.
    NetworkSettingWriter function() {
        return [this](std::uint32_t adapter, const HVX_NETWORK_INFO* setting,
                      std::uint32_t temporary, HVX_NETWORK_INFO* result) {
            // Copies the setting at call time, so later writes do not alter earlier entries.
            writes.push_back({adapter, *setting, temporary});
            std::uint32_t status = 0;
            // Queued statuses are used in order, one per write; once the queue is empty, every
            // write succeeds.
            if (!statuses.empty()) {
                status = statuses.front();
                statuses.pop_front();
            }
            // result is filled only on success; a failed write leaves it as the dialog passed it.
            if (status == 0) {
                *result = *setting;
                result->reserved[0] = 0x5A;  // marks what the camera reported
            }
            return status;
        };
    }
};

struct NetworkSetting : ::testing::Test {
    NetworkSetting() {
        record.name = QStringLiteral("WN-2(192.168.1.10)");
        record.isNetwork = true;
        record.adapterAddress = ip(192, 168, 1, 1);
        record.network.ipAddress = ip(192, 168, 1, 10);
        record.network.subnetMask = ip(255, 255, 255, 0);
        record.network.defaultGateway = ip(192, 168, 1, 1);
        const std::uint8_t mac[6] = {0x02, 0x48, 0x56, 0x58, 0x0a, 0xff};
        std::copy(mac, mac + 6, record.network.macAddress);
        record.network.modelCode = 7;
    }

    std::unique_ptr<NetworkSettingDialog> makeDialog() {
        // The dialog gets the fixture's record, runner and writer. The checks after apply show
        // that accepted writes update record.
        return std::make_unique<NetworkSettingDialog>(record, runner, nullptr, writer.function());
    }

    // Fills the four octet editors of one field; octets must hold four strings.
    static void enter(NetworkSettingDialog& dialog, NetworkSettingDialog::Field field,
                      const QStringList& octets) {
        const QList<QLineEdit*> edits = dialog.fields(field);
        for (int i = 0; i < 4; ++i) {
            edits[i]->setText(octets[i]);
        }
    }

    DetectedDevice record;
    int runnerCalls = 0;
    bool runnerRefuses = false;
    // Counts its calls. When refusing it returns false without running the operation; otherwise it
    // runs the operation and returns true.
    SuspendedRunner runner = [this](const std::function<void()>& operation) {
        ++runnerCalls;
        if (runnerRefuses) {
            return false;
        }
        operation();
        return true;
    };
    Writer writer;
    PromptRecorder prompts;
};

TEST_F(NetworkSetting, TheEditorsShowTheRecordAndReadBlanksAroundNumbers) {
    auto dialog = makeDialog();
    EXPECT_EQ(readAddressEditor(dialog->fields(NetworkSettingDialog::Address)),
              ip(192, 168, 1, 10));
    // Blanks around a number are ignored. 256 is out of range, so the read that follows gives no
    // value.
    enter(*dialog, NetworkSettingDialog::Address, {" 12 ", "0", "0", "1"});
    EXPECT_EQ(readAddressEditor(dialog->fields(NetworkSettingDialog::Address)), ip(12, 0, 0, 1));
    enter(*dialog, NetworkSettingDialog::Address, {"256", "0", "0", "1"});
    EXPECT_FALSE(readAddressEditor(dialog->fields(NetworkSettingDialog::Address)));
    const std::uint8_t mac[6] = {0x02, 0x48, 0x56, 0x58, 0x0a, 0xff};
    // Formats the six bytes as upper-case hex pairs joined by colons.
    EXPECT_EQ(formatMacAddress(mac), QStringLiteral("02:48:56:58:0A:FF"));
}

TEST_F(NetworkSetting, AddressesThatCannotWorkAreRefusedAndNothingIsWritten) {
    const QString fields = QStringLiteral("Enter four numbers from 0 to 255 in every field.");
    const QString badAddress = QStringLiteral(
        "The IP address is invalid.\n0.x.x.x, 127.x.x.x and 224.0.0.0 or higher cannot be used.");
    const QString badMask =
        QStringLiteral("The subnet mask is invalid.\nEnter a mask such as 255.255.255.0.");
    const QString networkOrBroadcast =
        QStringLiteral("The IP address is the network or broadcast address of the subnet.");
    const QString badGateway = QStringLiteral(
        "The default gateway must be in the same subnet as the IP address\n(or 0.0.0.0 for no "
        "gateway).");
    struct Case {
        QStringList address, mask, gateway;
        QString refusal;  // empty: accepted and written
    };
    const Case cases[] = {
        {{"192", "168", "1", ""}, {"255", "255", "255", "0"}, {"0", "0", "0", "0"}, fields},
        {{"192", "168", "1", "x"}, {"255", "255", "255", "0"}, {"0", "0", "0", "0"}, fields},
        {{"0", "1", "2", "3"}, {"255", "0", "0", "0"}, {"0", "0", "0", "0"}, badAddress},
        {{"127", "0", "0", "5"}, {"255", "0", "0", "0"}, {"0", "0", "0", "0"}, badAddress},
        {{"224", "0", "0", "5"}, {"255", "0", "0", "0"}, {"0", "0", "0", "0"}, badAddress},
        {{"192", "168", "1", "20"}, {"0", "0", "0", "0"}, {"0", "0", "0", "0"}, badMask},
        {{"192", "168", "1", "20"}, {"255", "0", "255", "0"}, {"0", "0", "0", "0"}, badMask},
        {{"192", "168", "1", "0"},
         {"255", "255", "255", "0"},
         {"0", "0", "0", "0"},
         networkOrBroadcast},
        {{"192", "168", "1", "255"},
         {"255", "255", "255", "0"},
         {"0", "0", "0", "0"},
         networkOrBroadcast},
        {{"192", "168", "1", "0"}, {"255", "255", "255", "254"}, {"0", "0", "0", "0"}, {}},
        {{"192", "168", "1", "20"}, {"255", "255", "255", "255"}, {"0", "0", "0", "0"}, {}},
        {{"192", "168", "1", "20"},
         {"255", "255", "255", "0"},
         {"192", "168", "2", "1"},
         badGateway},
        {{"192", "168", "1", "20"},
         {"255", "255", "255", "0"},
         {"192", "168", "1", "20"},
         badGateway},
        {{"192", "168", "1", "20"}, {"255", "255", "255", "0"}, {"192", "168", "1", "254"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.address.join('.') + " / " + c.mask.join('.') + " gw " + c.gateway.join('.'))
                         .toStdString());
        prompts.messages.clear();
        writer.writes.clear();
        auto dialog = makeDialog();
        enter(*dialog, NetworkSettingDialog::Address, c.address);
        enter(*dialog, NetworkSettingDialog::Mask, c.mask);
        enter(*dialog, NetworkSettingDialog::Gateway, c.gateway);
        dialog->applyNetworkSetting();
        // Exactly one prompt either way: the refusal as a Warning, or the outcome as Information.
        ASSERT_EQ(prompts.messages.size(), 1u);
        if (c.refusal.isEmpty()) {
            EXPECT_FALSE(writer.writes.empty());
            EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Information"));
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(writer.writes.empty());
            EXPECT_EQ(prompts.messages[0].text, c.refusal);
            EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Warning"));
            EXPECT_EQ(dialog->result(), QDialog::Rejected) << "the dialog stays open";
        }
        // Accepted cases update the record from the write result, so it is reset to the fixture's
        // values for the next case.
        record.network.ipAddress = ip(192, 168, 1, 10);
        record.network.subnetMask = ip(255, 255, 255, 0);
        record.network.defaultGateway = ip(192, 168, 1, 1);
    }
}

TEST_F(NetworkSetting, OnlyChangedFieldsAreWrittenMaskThenGatewayThenAddress) {
    {
        auto dialog = makeDialog();
        // Nothing changed: there is a prompt only, and the runner is not even called.
        dialog->applyNetworkSetting();
        EXPECT_EQ(prompts.texts(), QStringList{"The network setting is not changed."});
        EXPECT_TRUE(writer.writes.empty());
        EXPECT_EQ(runnerCalls, 0);
    }
    {
        prompts.messages.clear();
        auto dialog = makeDialog();
        // Only the gateway changed, so there is one write. It carries the whole record with the
        // new gateway, goes through the record's adapter, and passes temporary 0.
        enter(*dialog, NetworkSettingDialog::Gateway, {"192", "168", "1", "254"});
        dialog->applyNetworkSetting();
        ASSERT_EQ(writer.writes.size(), 1u);
        EXPECT_EQ(writer.writes[0].setting.defaultGateway, ip(192, 168, 1, 254));
        EXPECT_EQ(writer.writes[0].setting.ipAddress, ip(192, 168, 1, 10));
        EXPECT_EQ(writer.writes[0].adapter, ip(192, 168, 1, 1));
        EXPECT_EQ(writer.writes[0].temporary, 0u);
        EXPECT_EQ(prompts.texts(),
                  QStringList{"Network setting updated and stored in the camera."});
    }
    {
        writer.writes.clear();
        prompts.messages.clear();
        auto dialog = makeDialog();
        enter(*dialog, NetworkSettingDialog::Address, {"10", "1", "2", "3"});
        enter(*dialog, NetworkSettingDialog::Mask, {"255", "255", "0", "0"});
        enter(*dialog, NetworkSettingDialog::Gateway, {"10", "1", "0", "1"});
        // With temporary checked, every write passes 1 and the final prompt says the setting is
        // lost on restart.
        dialog->temporaryCheckBox()->setChecked(true);
        dialog->applyNetworkSetting();
        ASSERT_EQ(writer.writes.size(), 3u);
        // Each write carries the fields written before it; the address comes last.
        EXPECT_EQ(writer.writes[0].setting.subnetMask, ip(255, 255, 0, 0));
        EXPECT_EQ(writer.writes[0].setting.defaultGateway, ip(192, 168, 1, 254));
        EXPECT_EQ(writer.writes[1].setting.subnetMask, ip(255, 255, 0, 0));
        EXPECT_EQ(writer.writes[1].setting.defaultGateway, ip(10, 1, 0, 1));
        EXPECT_EQ(writer.writes[1].setting.ipAddress, ip(192, 168, 1, 10));
        EXPECT_EQ(writer.writes[2].setting.ipAddress, ip(10, 1, 2, 3));
        for (const Write& write : writer.writes) {
            EXPECT_EQ(write.temporary, 1u);
            EXPECT_EQ(write.setting.modelCode, 7u) << "the whole record travels";
            EXPECT_EQ(write.setting.macAddress[5], 0xff);
        }
        EXPECT_EQ(prompts.texts(), QStringList{"Network setting updated.\nThis setting is "
                                               "temporary and is lost when the camera restarts."});
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(record.network.ipAddress, ip(10, 1, 2, 3));
        // reserved[0] holds Writer's 0x5A mark, so the record was taken from the write result.
        EXPECT_EQ(record.network.reserved[0], 0x5A) << "the record is what the camera reported";
    }
}

TEST_F(NetworkSetting, AFailedWriteNamesTheFieldAndWhatWasAlreadyWritten) {
    {
        // Status 35 fails the first write, the mask, and nothing follows it. The prompt lists
        // nothing as written, the dialog stays open and the record is unchanged.
        writer.statuses = {35};
        auto dialog = makeDialog();
        enter(*dialog, NetworkSettingDialog::Mask, {"255", "255", "0", "0"});
        enter(*dialog, NetworkSettingDialog::Address, {"192", "168", "7", "7"});
        dialog->applyNetworkSetting();
        EXPECT_EQ(writer.writes.size(), 1u) << "nothing after the failed write";
        EXPECT_EQ(prompts.texts(),
                  QStringList{"Failed to write Subnet Mask (error 35).\n\nAlready written: "
                              "(none)\n\nCheck the current setting with Detect before retrying."});
        EXPECT_EQ(dialog->result(), QDialog::Rejected) << "nothing written: the dialog stays";
        EXPECT_EQ(record.network.subnetMask, ip(255, 255, 255, 0));
    }
    {
        writer.writes.clear();
        prompts.messages.clear();
        // The mask write succeeds and the gateway write fails. That gives two writes, the mask
        // listed as written, an accepted dialog, and only the mask kept in the record.
        writer.statuses = {0, 35};
        auto dialog = makeDialog();
        enter(*dialog, NetworkSettingDialog::Mask, {"255", "255", "0", "0"});
        enter(*dialog, NetworkSettingDialog::Gateway, {"192", "168", "0", "1"});
        enter(*dialog, NetworkSettingDialog::Address, {"192", "168", "7", "7"});
        dialog->applyNetworkSetting();
        EXPECT_EQ(writer.writes.size(), 2u);
        EXPECT_EQ(prompts.texts(),
                  QStringList{"Failed to write Default Gateway (error 35).\n\nAlready written: "
                              "Subnet Mask\n\nCheck the current setting with Detect before "
                              "retrying."});
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(record.network.subnetMask, ip(255, 255, 0, 0));
        EXPECT_EQ(record.network.defaultGateway, ip(192, 168, 1, 1));
        EXPECT_EQ(record.network.ipAddress, ip(192, 168, 1, 10));
    }
}

TEST_F(NetworkSetting, NothingIsWrittenWhileTheRunnerRefuses) {
    // With a refusing runner the runner is called once, nothing is written and the dialog itself
    // raises no prompt.
    runnerRefuses = true;
    auto dialog = makeDialog();
    enter(*dialog, NetworkSettingDialog::Gateway, {"0", "0", "0", "0"});
    dialog->applyNetworkSetting();
    EXPECT_EQ(runnerCalls, 1);
    EXPECT_TRUE(writer.writes.empty());
    EXPECT_TRUE(prompts.messages.empty()) << "the runner showed its own warning";
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(NetworkSetting, AUsbCameraIsRefusedAtOnce) {
    // runNetworkSettingDialog returns false for a record that is not a network device.
    record.isNetwork = false;
    EXPECT_FALSE(runNetworkSettingDialog(nullptr, record, runner));
}

}  // namespace
