/*
 * Drives the model's choice of network address through a fake list of interfaces and a clock moved
 * by hand. Tests change host.interfaces, ask for a refresh or announce a path change, then read
 * the chosen address, the toast and host.relayHosting. That last list shows whether a change made
 * the model leave the relay (false) and register again (true).
 */
#include "server-app/model/testing/ModelFixture.h"

namespace orvant {
namespace {

using namespace std::chrono_literals;

NetworkInterfaceInfo entry(std::string id, std::string address, bool primary) {
    return NetworkInterfaceInfo{id, "Ethernet (" + id + ")", std::move(address), primary};
}

class ModelNetworkTest : public ModelFixture {
protected:
    // Set before a test calls makeModel(), so the model's first look already finds eth0 as the
    // primary and eth1 as the second choice.
    void SetUp() override { host.interfaces = {entry("eth0", "192.168.1.5", true), entry("eth1", "10.0.0.7", false)}; }
};

TEST_F(ModelNetworkTest, TheFirstRefreshChoosesThePrimaryAndIsNoChange) {
    auto& model = makeModel();
    settle();
    EXPECT_EQ(model.selectedIP().toStdString(), "192.168.1.5");
    EXPECT_EQ(model.selectedInterfaceId().toStdString(), "eth0");
    EXPECT_EQ(model.webAccessHttpsURL(), QStringLiteral("https://192.168.1.5:") + model.httpsPortString());
    EXPECT_FALSE(model.isDetectingIP());
    // Only the start's registration on the relay, no re-registration.
    EXPECT_EQ(host.relayHosting, std::vector<bool>{true});
    EXPECT_EQ(model.toastMessage(), QString());
}

TEST_F(ModelNetworkTest, AnotherAddressOrTheSameAddressOnAnotherInterfaceIsAChange) {
    auto& model = makeModel();
    // Drops the start's own registration so that the list holds only what the refresh causes.
    host.relayHosting.clear();
    host.interfaces = {entry("eth1", "192.168.1.5", true)};
    model.refreshNetworkInterfaces(true);
    // The address is the same as before and only the interface went from eth0 to eth1, yet the
    // relay is left and joined again.
    EXPECT_EQ(host.relayHosting, (std::vector<bool>{false, true}));
    EXPECT_EQ(model.toastMessage().toStdString(), "Network updated: IP 192.168.1.5 (Ethernet (eth1))");

    // Falling back to loopback is no change, but coming back from it is.
    host.relayHosting.clear();
    host.interfaces.clear();
    model.refreshNetworkInterfaces(true);
    EXPECT_EQ(model.selectedIP().toStdString(), "127.0.0.1");
    EXPECT_TRUE(host.relayHosting.empty());
    host.interfaces = {entry("eth1", "192.168.1.5", true)};
    model.refreshNetworkInterfaces(true);
    EXPECT_EQ(host.relayHosting, (std::vector<bool>{false, true}));

    // With connection by ID off the relay is only left.
    host.relayHosting.clear();
    model.setAllowConnectByID(false);
    // Cleared again because switching the setting may itself touch the relay; only the refresh
    // below is to be counted.
    host.relayHosting.clear();
    host.interfaces = {entry("eth0", "192.168.1.9", true)};
    model.refreshNetworkInterfaces(true);
    EXPECT_EQ(host.relayHosting, (std::vector<bool>{false}));
}

TEST_F(ModelNetworkTest, PathChangesAreDebouncedIntoOneRefresh) {
    makeModel();
    settle();
    auto reads = host.interfaceReads;
    host.pathChanged();
    scheduler.advance(300ms);
    host.pathChanged();
    // Now 799 ms after the first notice and 499 ms after the second. No read yet shows that the
    // second notice restarted the 500 ms wait, which the next millisecond completes.
    scheduler.advance(499ms);
    EXPECT_EQ(host.interfaceReads, reads);
    scheduler.advance(1ms);
    EXPECT_EQ(host.interfaceReads, reads + 1);
    scheduler.advance(5s);
    EXPECT_EQ(host.interfaceReads, reads + 1);
}

TEST_F(ModelNetworkTest, ARefreshByTheUserConfirmsTheAddress) {
    auto& model = makeModel(AppEditionConfig::ru());
    settle();
    model.refreshNetworkInterfaces(false);
    // Passing false marks a refresh by the user: detection shows as running for 250 ms, and the
    // toast comes although the address did not change.
    EXPECT_TRUE(model.isDetectingIP());
    scheduler.advance(250ms);
    EXPECT_FALSE(model.isDetectingIP());
    EXPECT_EQ(model.toastMessage().toStdString(), "IP-адрес определён: 192.168.1.5 (Ethernet (eth0))");
}

TEST_F(ModelNetworkTest, AChosenInterfaceOrTypedAddressHoldsUntilReset) {
    auto& model = makeModel();
    // An index into the interface list, so 1 is eth1, which is not the primary; the refresh below
    // must not fall back to eth0.
    model.selectInterface(1);
    EXPECT_EQ(model.selectedIP().toStdString(), "10.0.0.7");
    EXPECT_EQ(model.toastMessage().toStdString(), "Selected interface: Ethernet (eth1)");
    model.refreshNetworkInterfaces(true);
    EXPECT_EQ(model.selectedIP().toStdString(), "10.0.0.7");

    // Blank input leaves the automatic choice in force.
    model.setCustomIPInput(QStringLiteral("   "));
    model.applyCustomIP();
    EXPECT_FALSE(model.isCustomIP());
    model.setCustomIPInput(QStringLiteral("x\"><img src=y>"));
    model.applyCustomIP();
    EXPECT_FALSE(model.isCustomIP());
    EXPECT_TRUE(model.toastMessage().startsWith(QStringLiteral("Invalid address")));
    model.setIsEditingCustomIP(true);
    // The spaces around the address are trimmed. An IPv6 address gets brackets in the URL only;
    // selectedIP and the saved setting hold it bare.
    model.setCustomIPInput(QStringLiteral(" fd00::5 "));
    model.applyCustomIP();
    EXPECT_TRUE(model.isCustomIP());
    EXPECT_FALSE(model.isEditingCustomIP());
    EXPECT_EQ(model.selectedIP().toStdString(), "fd00::5");
    EXPECT_TRUE(model.webAccessHttpsURL().startsWith(QStringLiteral("https://[fd00::5]:")));
    EXPECT_EQ(settings->value<std::string>(ModelSettingsKeys::customIP), "fd00::5");

    // This destroys the model, so `model` must not be used from here on. The address below can
    // only come from the settings file.
    restartSettings();
    auto& restarted = makeModel();
    EXPECT_EQ(restarted.selectedIP().toStdString(), "fd00::5");
    restarted.resetToAutoIP();
    EXPECT_FALSE(restarted.isCustomIP());
    // The reset forgets the earlier choice of eth1 along with the typed address, so the primary's
    // address is back and both settings are gone.
    EXPECT_EQ(restarted.selectedIP().toStdString(), "192.168.1.5");
    EXPECT_FALSE(settings->contains(ModelSettingsKeys::customIP));
    EXPECT_FALSE(settings->contains(ModelSettingsKeys::selectedInterfaceId));
}

} // namespace
} // namespace orvant
